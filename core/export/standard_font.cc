/*
 * Writes text in the standard Helvetica without embedding it. It builds a font dictionary that
 * only names the font and its encoding, turns UTF-8 into one-byte WinAnsi codes, measures those
 * codes from a fixed metrics table and writes them as a hexadecimal string operand.
 * encodeWinAnsi's output is what helveticaWidth and hexOperand both take, so the bytes measured
 * are the bytes shown.
 */
#include "core/export/standard_font.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/util/error.h"

namespace corvex::exporting {
namespace {

// Helvetica's advance widths (thousandths of the size) for codes 32..255 of WinAnsiEncoding; 0
// where the encoding has no character.
constexpr std::array<uint16_t, 224> HELVETICA_WIDTHS{
    278,  278, 355, 556, 556, 889,  667,  191,  333, 333,  389, 584, 278,  333, 278, 278,  // 0x20
    556,  556, 556, 556, 556, 556,  556,  556,  556, 556,  278, 278, 584,  584, 584, 556,  // 0x30
    1015, 667, 667, 722, 722, 667,  611,  778,  722, 278,  500, 667, 556,  833, 722, 778,  // 0x40
    667,  778, 722, 667, 611, 722,  667,  944,  667, 667,  611, 278, 278,  278, 469, 556,  // 0x50
    333,  556, 556, 500, 556, 556,  278,  556,  556, 222,  222, 500, 222,  833, 556, 556,  // 0x60
    556,  556, 333, 500, 278, 556,  500,  722,  500, 500,  500, 334, 260,  334, 584, 0,    // 0x70
    556,  0,   222, 556, 333, 1000, 556,  556,  333, 1000, 667, 333, 1000, 0,   611, 0,    // 0x80
    0,    222, 222, 333, 333, 350,  556,  1000, 333, 1000, 500, 333, 944,  0,   500, 667,  // 0x90
    278,  333, 556, 556, 556, 556,  260,  556,  333, 737,  370, 556, 584,  333, 737, 333,  // 0xa0
    400,  584, 333, 333, 333, 556,  556,  278,  333, 333,  365, 556, 834,  834, 834, 611,  // 0xb0
    667,  667, 667, 667, 667, 667,  1000, 722,  667, 667,  667, 667, 278,  278, 278, 278,  // 0xc0
    722,  722, 778, 778, 778, 778,  778,  584,  778, 722,  722, 722, 722,  667, 667, 611,  // 0xd0
    556,  556, 556, 556, 556, 556,  889,  500,  556, 556,  556, 556, 278,  278, 278, 278,  // 0xe0
    556,  556, 556, 556, 556, 556,  556,  584,  611, 556,  556, 556, 556,  500, 556, 500,  // 0xf0
};

// Characters of codes 0x80..0x9F; 0 where the encoding has none.
constexpr std::array<char32_t, 32> WIN_ANSI_HIGH{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Printable ASCII and U+00A0..U+00FF keep their own value as the byte. Codes 0x80..0x9F come from
// the character's position in WIN_ANSI_HIGH, where index i gives 0x80 + i. Everything else,
// control characters and line feeds included, has no byte.
std::optional<char> winAnsiCode(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (std::size_t i = 0; i < WIN_ANSI_HIGH.size(); ++i)
    if (WIN_ANSI_HIGH[i] == c && c != 0) return static_cast<char>(0x80 + i);
  return std::nullopt;
}

// The next code point of UTF-8 text; a broken sequence reads as U+FFFD, one byte at a time.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  // Lead bytes from 0xC0, 0xE0 and 0xF0 start one, two and three continuation bytes; a stray
  // continuation byte (0x80..0xBF) gives -1 and reads as U+FFFD.
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || at + static_cast<std::size_t>(extra) > text.size()) return 0xFFFD;
  // 0x3F >> extra keeps only the lead's payload bits (0x1F, 0x0F or 0x07). For "é", C3 A9: 0xC3 &
  // 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t code = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    const auto next = static_cast<unsigned char>(text[at]);
    // The offending byte is not consumed, so the next call starts a new code point with it.
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (next & 0x3F);
    ++at;
  }
  return code;
}

}  // namespace

QPDFObjectHandle newStandardHelvetica(QPDF& pdf) {
  auto font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
  font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  return pdf.makeIndirectObject(font);
}

std::string encodeWinAnsi(std::string_view utf8) {
  std::string encoded;
  encoded.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    // start keeps the character's first byte, so the error quotes exactly the bytes read for it, a
    // lone broken lead byte included.
    const std::size_t start = at;
    const char32_t c = nextCodePoint(utf8, at);
    const auto code = winAnsiCode(c);
    if (!code) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%04x", static_cast<unsigned>(c));
      throw Error("WinAnsi cannot encode \"" + std::string(utf8.substr(start, at - start)) + "\" (" + hex + ")");
    }
    encoded.push_back(*code);
  }
  return encoded;
}

double helveticaWidth(std::string_view winAnsi, double size) {
  double units = 0;
  for (const char c : winAnsi) {
    const auto code = static_cast<unsigned char>(c);
    // A byte b from 0x20 up reads entry b - 0x20, so 0xFF reads the last, 223; bytes below 0x20
    // add nothing. The sum is in thousandths of the size: 1500 units at 12 points are 18 points.
    if (code >= 0x20) units += HELVETICA_WIDTHS[code - 0x20];
  }
  return units * size / 1000;
}

std::string hexOperand(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string operand = "<";
  operand.reserve(bytes.size() * 2 + 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // High nibble first, in lowercase: the bytes 0x41 0xE9 give "<41e9>".
    operand.push_back(DIGITS[byte >> 4]);
    operand.push_back(DIGITS[byte & 0xF]);
  }
  operand.push_back('>');
  return operand;
}

}  // namespace corvex::exporting
