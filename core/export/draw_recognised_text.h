#pragma once

// The invisible recognised-text layer: each word (each line when it comes without words) in the
// glyph-less font, stretched over its box and fully transparent, so the page's words can be
// found, selected and copied where the scan shows them, in any script.

#include "core/export/page_drawing.h"

namespace corvex::exporting {

// A page whose layer cannot be written is left without it, with a warning.
void drawRecognisedText(PageDrawing& drawing);

}  // namespace corvex::exporting
