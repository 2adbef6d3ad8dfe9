/*
 * Builds decode and reverse tables for WinAnsi, MacRoman and Standard encodings from the shared
 * constant arrays, each once on first request, and looks up glyph names in a linear table. decode
 * covers all 256 codes. reverse holds only the codes that stand for a character in that encoding,
 * and when two codes give the same character the first one inserted stays.
 */
#include "core/engine/font_codecs/simple_encodings.h"

namespace corvex::engine {

namespace {

SimpleEncodingTables makeWinAnsi() {
  SimpleEncodingTables tables;
  for (unsigned code = 0; code < 256; ++code) {
    // Codes 0x80–0x9F take their characters from the table; every other code decodes to the code
    // point of the same number.
    char32_t c = code >= 0x80 && code <= 0x9F ? WIN_ANSI_0X80_TO_0X9F[code - 0x80] : code;
    tables.decode[code] = c;
    // Control codes, 127 and the five unassigned codes still decode but get no reverse entry, so
    // encoding never picks them.
    bool defined = (code >= 32 && code <= 126) || (code >= 128 && code != 129 && code != 141 && code != 143 && code != 144 && code != 157);
    if (defined) tables.reverse.emplace(c, static_cast<uint8_t>(code));
  }
  return tables;
}

SimpleEncodingTables makeMacRoman() {
  SimpleEncodingTables tables;
  for (unsigned code = 0; code < 256; ++code) {
    char32_t c = code < 128 ? code : MAC_ROMAN_HIGH_HALF[code - 128];
    tables.decode[code] = c;
    tables.reverse.emplace(c, static_cast<uint8_t>(code));  // emplace keeps the first code
  }
  return tables;
}

SimpleEncodingTables makeStandard() {
  SimpleEncodingTables tables;
  for (unsigned code = 0; code < 256; ++code) {
    // Only printable ASCII can be encoded back through this table.
    tables.decode[code] = code;
    if (code >= 32 && code <= 126) tables.reverse.emplace(code, static_cast<uint8_t>(code));
  }
  return tables;
}

}  // namespace

std::optional<char32_t> glyphNameToUnicode(std::string_view glyphName) {
  for (const GlyphNameEntry& entry : SIMPLE_GLYPH_NAME_TO_UNICODE) {
    if (entry.name == glyphName) return entry.codePoint;
  }
  return std::nullopt;
}

const SimpleEncodingTables* simpleEncodingTables(std::string_view encodingName) {
  // Function-local statics are built on first use, and the language guarantees thread-safe
  // initialization.
  static const SimpleEncodingTables WIN_ANSI = makeWinAnsi();
  static const SimpleEncodingTables MAC_ROMAN = makeMacRoman();
  static const SimpleEncodingTables STANDARD = makeStandard();
  if (encodingName == "WinAnsiEncoding") return &WIN_ANSI;
  if (encodingName == "MacRomanEncoding") return &MAC_ROMAN;
  if (encodingName == "StandardEncoding") return &STANDARD;
  return nullptr;
}

}  // namespace corvex::engine
