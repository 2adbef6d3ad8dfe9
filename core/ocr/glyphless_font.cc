// The glyph-less font of the invisible text layer: a Type0 font whose every character id (a UTF-16
// code unit, through Identity-H) draws one empty glyph half an em wide, and whose ToUnicode map
// gives each code unit back. The embedded TrueType program is built here, so the font needs no
// file and is the same in every document.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ocr/text_layer.h"
#include "core/pdf/pdf_stream.h"

namespace corvex::ocr {
namespace {

constexpr int UNITS_PER_EM = 1000;
constexpr int ADVANCE = 500;
// Ascent and descent add up to one em, so a character's box at size s is s high and starts
// 0.2·s below the baseline in every reader that takes the font's metrics.
constexpr int ASCENT = 800;
constexpr int DESCENT = -200;
constexpr std::string_view FONT_NAME = "GlyphLessFont";

class BigEndian {
 public:
  BigEndian& u8(unsigned value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  BigEndian& u16(int value) {
    const auto v = static_cast<uint16_t>(value);
    return u8(v >> 8).u8(v & 0xFF);
  }
  BigEndian& u32(uint32_t value) { return u16(static_cast<int>(value >> 16)).u16(static_cast<int>(value & 0xFFFF)); }
  BigEndian& zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  BigEndian& text(std::string_view value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_{};
};

uint32_t tableChecksum(std::span<const uint8_t> data) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? data[i + k] : 0);
    sum += word;
  }
  return sum;
}

std::vector<uint8_t> headTable() {
  BigEndian t;
  t.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5);  // version, revision, checksum adjustment, magic
  t.u16(0x000B).u16(UNITS_PER_EM);                           // baseline at y 0, left sidebearing at x 0, integer scaling
  t.zeros(16);                                               // created, modified
  t.u16(0).u16(DESCENT).u16(ADVANCE).u16(ASCENT);
  t.u16(0).u16(3).u16(2).u16(0).u16(0);  // mac style, lowest size, direction hint, short loca, glyph format
  return std::move(t.bytes());
}

std::vector<uint8_t> hheaTable() {
  BigEndian t;
  t.u32(0x00010000).u16(ASCENT).u16(DESCENT).u16(0).u16(ADVANCE);
  t.u16(0).u16(0).u16(0);  // min left and right sidebearings, max extent
  t.u16(1).u16(0).u16(0);  // upright caret
  t.zeros(8).u16(0).u16(2);
  return std::move(t.bytes());
}

std::vector<uint8_t> maxpTable() {
  BigEndian t;
  t.u32(0x00010000).u16(2).u16(0).u16(0).u16(0).u16(0).u16(2).zeros(18);
  return std::move(t.bytes());
}

std::vector<uint8_t> os2Table() {
  BigEndian t;
  t.u16(4).u16(ADVANCE).u16(400).u16(5).u16(0);  // version, average width, weight, width, embedding allowed
  t.u16(650).u16(600).u16(0).u16(75).u16(650).u16(600).u16(0).u16(350).u16(50).u16(250);
  t.u16(0).zeros(10).zeros(16).text("CVX ");
  t.u16(0x40).u16(0x20).u16(0xFFFF);  // regular; first and last character
  t.u16(ASCENT).u16(DESCENT).u16(0).u16(ASCENT).u16(-DESCENT);
  t.u32(1).u32(0);  // code page: Latin 1
  t.u16(500).u16(700).u16(0).u16(0x20).u16(1);
  return std::move(t.bytes());
}

std::vector<uint8_t> hmtxTable() {
  BigEndian t;
  t.u16(ADVANCE).u16(0).u16(ADVANCE).u16(0);
  return std::move(t.bytes());
}

// One Windows Unicode subtable mapping the space to the font's glyph: readers use the layer's
// character ids, never this table, but a TrueType program must have one.
std::vector<uint8_t> cmapTable() {
  BigEndian t;
  t.u16(0).u16(1).u16(3).u16(1).u32(12);
  t.u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0);  // format, length, language, 2 segments
  t.u16(0x20).u16(0xFFFF).u16(0);                       // end codes, pad
  t.u16(0x20).u16(0xFFFF);                              // start codes
  t.u16(1 - 0x20).u16(1);                               // deltas
  t.u16(0).u16(0);                                      // range offsets
  return std::move(t.bytes());
}

// .notdef is empty; glyph 1 is a glyph without contours.
std::vector<uint8_t> glyfTable() {
  BigEndian t;
  t.u16(0).u16(0).u16(0).u16(0).u16(0).u16(0);
  return std::move(t.bytes());
}

std::vector<uint8_t> locaTable() {
  BigEndian t;
  t.u16(0).u16(0).u16(6);
  return std::move(t.bytes());
}

std::vector<uint8_t> nameTable() {
  const std::array<std::pair<int, std::string_view>, 6> names{
      {{1, FONT_NAME}, {2, "Regular"}, {3, FONT_NAME}, {4, FONT_NAME}, {5, "Version 1.0"}, {6, FONT_NAME}}};
  BigEndian t;
  t.u16(0).u16(static_cast<int>(names.size())).u16(6 + 12 * static_cast<int>(names.size()));
  int offset = 0;
  for (const auto& [id, value] : names) {
    const int length = 2 * static_cast<int>(value.size());
    t.u16(3).u16(1).u16(0x409).u16(id).u16(length).u16(offset);
    offset += length;
  }
  for (const auto& [id, value] : names)
    for (const char c : value) t.u16(static_cast<unsigned char>(c));
  return std::move(t.bytes());
}

std::vector<uint8_t> postTable() {
  BigEndian t;
  t.u32(0x00030000).u32(0).u16(-100).u16(50).u32(0).zeros(16);
  return std::move(t.bytes());
}

std::vector<uint8_t> trueTypeProgram() {
  // Tags in ascending byte order, as the table directory requires.
  const std::array<std::pair<std::string_view, std::vector<uint8_t>>, 10> tables{{{"OS/2", os2Table()},
                                                                                  {"cmap", cmapTable()},
                                                                                  {"glyf", glyfTable()},
                                                                                  {"head", headTable()},
                                                                                  {"hhea", hheaTable()},
                                                                                  {"hmtx", hmtxTable()},
                                                                                  {"loca", locaTable()},
                                                                                  {"maxp", maxpTable()},
                                                                                  {"name", nameTable()},
                                                                                  {"post", postTable()}}};
  BigEndian file;
  file.u32(0x00010000).u16(static_cast<int>(tables.size())).u16(128).u16(3).u16(16 * static_cast<int>(tables.size()) - 128);
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
  std::size_t headOffset = 0;
  for (const auto& [tag, data] : tables) {
    if (tag == "head") headOffset = offset;
    file.text(tag).u32(tableChecksum(data)).u32(offset).u32(static_cast<uint32_t>(data.size()));
    offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
  }
  for (const auto& [tag, data] : tables) {
    file.bytes().insert(file.bytes().end(), data.begin(), data.end());
    file.zeros((4 - data.size() % 4) % 4);
  }
  auto& bytes = file.bytes();
  const uint32_t adjustment = 0xB1B0AFBA - tableChecksum(bytes);
  for (int k = 0; k < 4; ++k) bytes[headOffset + 8 + static_cast<std::size_t>(k)] = static_cast<uint8_t>(adjustment >> (24 - 8 * k));
  return bytes;
}

// Every code unit to itself. A range may not cross a change of the first byte, so each first byte
// has its own range; surrogate halves map to themselves too, so a pair written as two codes reads
// back as the pair.
std::string toUnicodeCmap() {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  constexpr int RANGES = 256;
  constexpr int PER_BLOCK = 100;  // the most one bfrange block may hold
  for (int first = 0; first < RANGES; first += PER_BLOCK) {
    const int count = std::min(PER_BLOCK, RANGES - first);
    cmap += std::to_string(count) + " beginbfrange\n";
    for (int high = first; high < first + count; ++high) {
      char line[32];
      std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", high, high, high);
      cmap += line;
    }
    cmap += "endbfrange\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return cmap;
}

std::span<const uint8_t> bytesOf(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

}  // namespace

QPDFObjectHandle makeGlyphlessFont(QPDF& pdf) {
  const auto program = trueTypeProgram();
  auto fontFile = pdf::newFlateStream(pdf, program);
  fontFile.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(program.size())));

  auto descriptor =
      QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 " + std::to_string(DESCENT) + " " +
                              std::to_string(ADVANCE) + " " + std::to_string(ASCENT) + "] /ItalicAngle 0 /Ascent " +
                              std::to_string(ASCENT) + " /Descent " + std::to_string(DESCENT) + " /CapHeight 700 /StemV 80 >>");
  descriptor.replaceKey("/FontFile2", fontFile);

  // Every character id draws glyph 1.
  std::vector<uint8_t> toGlyph(2 * 65536);
  for (std::size_t i = 1; i < toGlyph.size(); i += 2) toGlyph[i] = 1;

  auto cidFont = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont"
      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW " +
      std::to_string(ADVANCE) + " >>");
  cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
  cidFont.replaceKey("/CIDToGIDMap", pdf::newFlateStream(pdf, toGlyph));

  auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H >>");
  font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({pdf.makeIndirectObject(cidFont)}));
  font.replaceKey("/ToUnicode", pdf::newFlateStream(pdf, bytesOf(toUnicodeCmap())));
  return pdf.makeIndirectObject(font);
}

}  // namespace corvex::ocr
