#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::util {

// Standard alphabet, "=" padding, no line breaks.
std::string encodeBase64(std::span<const uint8_t> bytes);

// Strict decoding of canonical standard Base64. Throws corvex::Error describing the first fault,
// for example "Invalid symbol 33, offset 4." or "Invalid input length".
std::vector<uint8_t> decodeBase64(std::string_view text);

}  // namespace corvex::util
