#pragma once

// The fonts the export writes form field appearances with: standard Helvetica (WinAnsiEncoding)
// for a line it can encode, and otherwise the font list's fonts chosen character by character as
// for a text box in the helvetica family (Greek, Cyrillic, CJK, Arabic … embedded as subsets
// through the export's DocumentFonts), so that no value vanishes from its field.

#include <qpdf/QPDF.hh>

#include <memory>

#include "core/export/embedded_fonts.h"
#include "core/forms/field_appearances.h"

namespace corvex::exporting {

// `fonts` must outlive the result; call fonts.finish() after the last appearance is written.
std::unique_ptr<forms::AppearanceFonts> exportAppearanceFonts(QPDF& pdf, DocumentFonts& fonts);

}  // namespace corvex::exporting
