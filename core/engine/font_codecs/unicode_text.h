#pragma once

// Unicode text handling for the font codecs: text is UTF-8 in std::string, characters are code
// points.

#include <string>
#include <string_view>
#include <vector>

namespace corvex::engine {

// Marks a byte sequence that is not valid UTF-8 (or a surrogate) in decoded code points.
inline constexpr char32_t INVALID_CODE_POINT = 0xFFFFFFFF;

std::vector<char32_t> decodeUtf8(std::string_view text);
// The characters a JavaScript trim() removes.
bool isWhitespaceCodePoint(char32_t c);

void appendUtf8(std::string& out, char32_t codePoint);
std::string encodeUtf8(const std::vector<char32_t>& codePoints);
// Bytes read as ISO-8859-1 (byte 0xNN is U+00NN), written as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

// At least one code point, and at least half of them rounded up, are Hebrew, Arabic, Syriac,
// Thaana, NKo, ... (U+0590-U+08FF) or presentation forms (U+FB1D-U+FDFD, U+FE70-U+FEFC).
bool isPredominantlyRtlText(std::string_view text);
// Reverses a predominantly right-to-left text by code points; other text is returned unchanged.
std::string normalizeRtlLogicalOrder(std::string_view text);
// Trimmed, one or two characters of which none is a letter, a digit or whitespace.
bool isSuspiciousUndecodedShowText(std::string_view text);

}  // namespace corvex::engine
