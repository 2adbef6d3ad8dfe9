#pragma once

// Text questions of the font codecs (right-to-left order, undecoded show text); the UTF-8 codec
// itself is core/util/utf8.h.

#include <string>
#include <string_view>
#include <vector>

#include "core/util/utf8.h"

namespace corvex::engine {

// At least one code point, and at least half of them rounded up, are Hebrew, Arabic, Syriac,
// Thaana, NKo, ... (U+0590-U+08FF) or presentation forms (U+FB1D-U+FDFD, U+FE70-U+FEFC).
bool isPredominantlyRtlText(std::string_view text);
// Reverses a predominantly right-to-left text by code points; other text is returned unchanged.
std::string normalizeRtlLogicalOrder(std::string_view text);
// Trimmed, one or two characters of which none is a letter, a digit or whitespace.
bool isSuspiciousUndecodedShowText(std::string_view text);

}  // namespace corvex::engine
