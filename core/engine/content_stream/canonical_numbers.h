#pragma once

// Canonical spelling of content-stream numbers and the two rewrites built on it: a whole-stream
// re-serialisation and the rounding of chosen operators' operands.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/engine/content_stream/content_stream.h"

namespace corvex::engine {

// The shortest spelling that reads back to the token's value (or to the value rounded to
// `maxDecimals` when the raw text has more decimals): no exponent, no trailing zeros, no zero
// before the point (.5, -.25), and 0 for minus zero.
std::string serializeCanonicalPdfNumericValue(const Token& number, std::optional<int> maxDecimals = std::nullopt);

// Tokens joined by one space (an LF beside inline-image data), numbers canonical, comments and
// spacing dropped. Nothing when the stream has no tokens or holds an empty token.
std::optional<std::string> canonicalizePdfContentStream(std::string_view source);

// Respells the number operands of the operations whose operator is in `operators`, keeping every
// other byte. Nothing when no operand changed. `parsed` may carry operations already parsed
// from this very source.
std::optional<std::string> roundPdfContentNumericOperators(std::string_view source, const std::set<std::string, std::less<>>& operators,
                                                           int maxDecimals, const ParsedContentStream* parsed = nullptr);

}  // namespace corvex::engine
