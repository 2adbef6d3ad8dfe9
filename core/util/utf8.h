#pragma once

// UTF-8 text: std::string holds UTF-8, characters are code points.

#include <string>
#include <string_view>
#include <vector>

namespace corvex::util {

// Marks a byte sequence that is not valid UTF-8 (or a surrogate) in decoded code points.
inline constexpr char32_t INVALID_CODE_POINT = 0xFFFFFFFF;

std::vector<char32_t> decodeUtf8(std::string_view text);
// The characters a JavaScript trim() removes.
bool isWhitespaceCodePoint(char32_t c);

// A code point beyond U+10FFFF or a surrogate is written as U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);
std::string encodeUtf8(const std::vector<char32_t>& codePoints);
// Bytes read as ISO-8859-1 (byte 0xNN is U+00NN), written as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace corvex::util
