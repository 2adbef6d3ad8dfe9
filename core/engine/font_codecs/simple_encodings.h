#pragma once

// The simple-font encodings the codecs understand and the glyph names of Differences arrays.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace corvex::engine {

struct GlyphNameEntry {
  std::string_view name;
  char32_t codePoint;
};

// The 105 glyph names a Differences array may use (Adobe Glyph List values); plain letters,
// digits and punctuation names are deliberately absent.
extern const std::array<GlyphNameEntry, 105> SIMPLE_GLYPH_NAME_TO_UNICODE;
extern const std::array<char16_t, 128> MAC_ROMAN_HIGH_HALF;
extern const std::array<char16_t, 32> WIN_ANSI_0X80_TO_0X9F;
// Glyph names of WinAnsiEncoding by code; empty where the code has none.
extern const std::array<std::string_view, 256> WIN_ANSI_GLYPH_NAMES;

std::optional<char32_t> glyphNameToUnicode(std::string_view glyphName);

struct SimpleEncodingTables {
  std::array<char32_t, 256> decode{};             // code -> character
  std::unordered_map<char32_t, uint8_t> reverse;  // character -> code
};

// WinAnsiEncoding, MacRomanEncoding or StandardEncoding (name without slash); nothing otherwise.
// Built once and shared read-only.
const SimpleEncodingTables* simpleEncodingTables(std::string_view encodingName);

}  // namespace corvex::engine
