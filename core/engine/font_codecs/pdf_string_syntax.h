#pragma once

// Bytes written back as content-stream string syntax.

#include <cstdint>
#include <span>
#include <string>

#include "core/engine/content_stream/content_stream.h"

namespace corvex::engine {

// "(...)" with \\, \(, \) escaped, \n \r \t \b \f for those controls, printable ASCII as itself
// and every other byte as a three-digit octal escape.
std::string encodeLiteralBytes(std::span<const uint8_t> bytes);
// "<...>" with upper-case hexadecimal pairs.
std::string encodeHexBytes(std::span<const uint8_t> bytes);
// In the syntax of `token` (hex for a hex string, literal otherwise).
std::string encodeTokenBytes(std::span<const uint8_t> bytes, const Token& token);

}  // namespace corvex::engine
