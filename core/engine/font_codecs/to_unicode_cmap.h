#pragma once

// Reading and writing ToUnicode character maps.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvex::engine {

struct ParsedToUnicodeMap {
  std::vector<size_t> codeByteLengths;                               // largest first
  std::map<std::string, std::string> charMap;                        // upper-case hex code -> UTF-8 text
  std::unordered_map<std::string, std::vector<uint8_t>> reverseMap;  // one character (UTF-8) -> code bytes

  void recordCodeLength(size_t length);
  void addMapping(const std::string& code, const std::string& text);
};

// A damaged or hostile map must not make us build billions of entries: a bfrange covers at most
// MAX_BFRANGE_CODES codes and a map holds at most MAX_TOUNICODE_CODES distinct codes (four times
// the glyphs a font can have); entries beyond are ignored.
inline constexpr size_t MAX_BFRANGE_CODES = 0x10000;
inline constexpr size_t MAX_TOUNICODE_CODES = 0x40000;

// Line-based reading of codespacerange, bfchar and bfrange sections, one entry per line (a line
// holding several entries yields none). Nothing when no mapping or no code length was found.
std::optional<ParsedToUnicodeMap> parseToUnicodeCMap(std::string_view text);

// Greedy decoding, longest recorded code length first; unmapped bytes give U+00NN.
std::string decodeWithToUnicodeMap(const ParsedToUnicodeMap& map, std::span<const uint8_t> bytes);

// The whole map written as single-character bfchar entries in blocks of 100.
std::string writeToUnicodeCMap(const ParsedToUnicodeMap& map);

// UTF-16BE read from hex digits (odd count padded with 0, a missing low byte as 0), as UTF-8.
std::string utf16HexToText(std::string_view hex);
std::string bytesToUpperHex(std::span<const uint8_t> bytes);

}  // namespace corvex::engine
