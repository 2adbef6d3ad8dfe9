#pragma once

// Small lexical helpers of PDF syntax shared by the stream filters and the content-stream reader.

#include <string>
#include <string_view>

#include "core/util/hex.h"

namespace corvex::pdf {

using util::hexDigitValue;

// A name's text with its #xx escapes resolved (an incomplete escape stays as written).
inline std::string unescapePdfName(std::string_view text) { return util::decodeHexEscapes(text, '#'); }

}  // namespace corvex::pdf
