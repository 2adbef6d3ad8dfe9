/*
 * Builds in-memory PDFs of table pages for the table tests: each cell becomes its own BT/ET block
 * that selects F1 or F2 at the cell's size, moves there with Td and shows its text with Tj or TJ,
 * after the page's own drawing operators. textWidth uses the same width tables and kerning pairs
 * that showOf writes as TJ numbers, so a right-anchored cell ends exactly at its x. Each content
 * stream is deflated, then ASCII85-encoded, and QPDF writes it in preserve mode so the two-filter
 * chain reaches the reader unchanged. The rule helpers return path operators meant for
 * TablePage::drawing.
 */
#include "tests/core/convert/tables/table_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <span>
#include <stdexcept>

#include "core/pdf/stream_filters.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::testing {

namespace {

// Advance widths of codes 32..126 (WinAnsi), from the fonts' metrics.
constexpr std::array<int, 95> HELVETICA = {278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
                                           556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
                                           611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
                                           667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
                                           222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
// Same layout as HELVETICA: the entry for code c sits at index c - 32, 95 entries for codes
// 32..126.
constexpr std::array<int, 95> HELVETICA_BOLD = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556,
    556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611,
    611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

// Pairs a producer kerns, in thousandths of the size (TJ numbers: positive moves the next glyph left).
const std::map<std::string, int>& kerningPairs() {
  // Keys are two adjacent characters. textWidth subtracts the value from the advance and showOf
  // emits it as a positive TJ number after the first character, so both agree on the shifted
  // position.
  static const std::map<std::string, int> pairs{{"To", 80}, {"Te", 70},  {"Ty", 70}, {"Va", 70},
                                                {"Wa", 40}, {"Yo", 100}, {"AV", 70}, {"r.", 50}};
  return pairs;
}

int glyphWidth(char c, Face face) {
  // char may be signed, so bytes from 128 up are negative here and are rejected as well.
  if (c < 32 || c > 126) throw std::invalid_argument("the table fixtures draw printable ASCII only");
  // Example: 'A' is 65, index 33, which gives 667 for regular and 722 for bold.
  return (face == Face::bold ? HELVETICA_BOLD : HELVETICA)[static_cast<size_t>(c - 32)];
}

// Only the parentheses and the backslash need escaping inside a PDF literal string; every other
// byte is copied as it is.
std::string literal(const std::string& text) {
  std::string escaped = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped + ")";
}

// Three decimals for every coordinate and size, so 72 becomes "72.000" and finer positions round
// to 0.001.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// The show operation of one cell.
std::string showOf(const TextCell& cell) {
  // Plain cells need no array: one string and Tj.
  if (cell.showing == Showing::plain) return literal(cell.text) + " Tj";
  std::string array = "[";
  std::string run;
  for (size_t k = 0; k < cell.text.size(); ++k) {
    const char c = cell.text[k];
    // The space glyph is dropped and replaced by a negative offset of its own width, moving the
    // next glyph right by the same advance, so textWidth needs no special case here. "A b" gives
    // [(A) -278 (b)] TJ.
    if (cell.showing == Showing::spacesAsOffsets && c == ' ') {
      array += literal(run) + " -" + std::to_string(glyphWidth(' ', cell.face)) + " ";
      run.clear();
      continue;
    }
    run += c;
    // The run closes after the first character of a kerned pair. "To" gives [(T) 80 (o)] TJ,
    // pulling the o 0.8 points left at size 10.
    if (cell.showing == Showing::kerned && k + 1 < cell.text.size()) {
      const auto kern = kerningPairs().find(cell.text.substr(k, 2));
      if (kern != kerningPairs().end()) {
        array += literal(run) + " " + std::to_string(kern->second) + " ";
        run.clear();
      }
    }
  }
  // The final run is always written, so a text ending in a space under spacesAsOffsets ends with
  // an empty "()" string.
  return array + literal(run) + "] TJ";
}

// Groups of four bytes are read big-endian, and a short last group is padded with zeros. A full
// all-zero group is written as 'z'. A short group of n bytes keeps only its first n + 1 digits.
// The text ends with the "~>" end marker.
std::string ascii85(std::span<const uint8_t> bytes) {
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 4) {
    const size_t count = std::min<size_t>(4, bytes.size() - at);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = value << 8 | (k < count ? bytes[at + k] : 0);
    if (count == 4 && value == 0) {
      text += 'z';
      continue;
    }
    char digits[5];
    // Digits are filled from the least significant end, so digits[0] is the most significant
    // base-85 digit, offset from '!'.
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    text.append(digits, count + 1);
  }
  return text + "~>";
}

// The Widths array has one entry per table value, which matches FirstChar 32 through LastChar 126.
// The descriptor is made indirect and linked to the font under /FontDescriptor.
QPDFObjectHandle fontDictionary(QPDF& qpdf, const char* baseFont, const std::array<int, 95>& widths) {
  std::string list = "[";
  for (int width : widths) list += " " + std::to_string(width);
  list += " ]";
  // A descriptor as producers write one for a font they name but do not embed.
  QPDFObjectHandle descriptor = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
      std::string("<< /Type /FontDescriptor /FontName /") + baseFont +
      " /Flags 32 /FontBBox [-166 -225 1000 931] /ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >>"));
  QPDFObjectHandle font =
      qpdf.makeIndirectObject(QPDFObjectHandle::parse(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + baseFont +
                                                      " /FirstChar 32 /LastChar 126 /Widths " + list + " /Encoding /WinAnsiEncoding >>"));
  font.replaceKey("/FontDescriptor", descriptor);
  return font;
}

}  // namespace

// Sums the widths in thousandths of the size, minus the kerning values when kerned, then scales.
// "To" at 10 points regular: 611 + 556 - 80 = 1087 units, so 10.87 points. Under spacesAsOffsets
// the offsets equal the space widths, so the result is the same as plain.
double textWidth(const std::string& text, Face face, double size, Showing showing) {
  double units = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    units += glyphWidth(text[k], face);
    if (showing == Showing::kerned && k + 1 < text.size()) {
      const auto kern = kerningPairs().find(text.substr(k, 2));
      if (kern != kerningPairs().end()) units -= kern->second;
    }
  }
  return units * size / 1000;
}

std::vector<uint8_t> buildTablePdf(const std::vector<TablePage>& pages) {
  auto qpdf = newPdf();
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", fontDictionary(*qpdf, "ABCDEF+Helvetica", HELVETICA));
  fonts.replaceKey("/F2", fontDictionary(*qpdf, "GHIJKL+Helvetica-Bold", HELVETICA_BOLD));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  for (const TablePage& page : pages) {
    std::string content = page.drawing;
    for (const TextCell& cell : page.cells) {
      // For a right-anchored cell, the start is moved left by the full advance, so the text ends
      // at cell.x.
      const double left = cell.anchor == Anchor::left ? cell.x : cell.x - textWidth(cell.text, cell.face, cell.size, cell.showing);
      content += "BT\n/" + std::string(cell.face == Face::bold ? "F2" : "F1") + " " + number(cell.size) + " Tf\n" + number(left) + " " +
                 number(cell.y) + " Td\n" + showOf(cell) + "\nET\n";
    }
    QPDFObjectHandle pageObject = addPage(*qpdf, "", resources);
    // Deflate is applied first and ASCII85 second, so the filter array lists ASCII85Decode before
    // FlateDecode, in the order a reader decodes them.
    const auto deflated = pdf::deflateBytes(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    pageObject.getKey("/Contents")
        .replaceStreamData(ascii85(deflated), QPDFObjectHandle::parse("[/ASCII85Decode /FlateDecode]"), QPDFObjectHandle::newNull());
  }
  QPDFWriter writer(*qpdf);
  writer.setOutputMemory();
  writer.setStreamDataMode(qpdf_s_preserve);  // the filter chains stay as a producer wrote them
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  // Copies the writer's buffer into the returned vector.
  return std::vector<uint8_t>(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

// The bottom edge is y - thickness / 2. With y = 700 and the default 0.75, the rectangle is
// 699.625 to 700.375. If x2 < x1, the width is negative.
std::string filledRule(double x1, double x2, double y, double thickness) {
  return number(x1) + " " + number(y - thickness / 2) + " " + number(x2 - x1) + " " + number(thickness) + " re f\n";
}

// Same as filledRule turned upright: the left edge is x - thickness / 2 and the height is y2 - y1.
std::string filledColumnRule(double x, double y1, double y2, double thickness) {
  return number(x - thickness / 2) + " " + number(y1) + " " + number(thickness) + " " + number(y2 - y1) + " re f\n";
}

// The w operator sets the line width for this stroke and for any later strokes in the same content
// stream.
std::string strokedRule(double x1, double y1, double x2, double y2, double width) {
  return number(width) + " w " + number(x1) + " " + number(y1) + " m " + number(x2) + " " + number(y2) + " l S\n";
}

}  // namespace corvex::testing
