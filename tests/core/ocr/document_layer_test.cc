// Recognised text written into existing documents, judged by other readers: what pdftotext and
// MuPDF extract, where MuPDF puts each character, what the page looks like, and what qpdf finds.

#include "core/ocr/document_layer.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/render/render_document.h"
#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::ocr {
namespace {

// A line of words laid out left to right (right to left for `rightToLeft`) from x 0.1, 0.02 wide
// per byte of UTF-8, a space narrower than a character between them, at `top`, 0.04 high.
TextBlock lineOf(const std::vector<std::string>& words, double top, bool rightToLeft = false) {
  // For {"Total", "due", "1250"}, Total spans 0.1–0.2, due 0.215–0.275 and 1250 0.29–0.37, and x
  // ends at 0.385.
  TextBlock block{};
  double x = 0.1;
  for (const auto& word : words) {
    const double width = 0.02 * static_cast<double>(word.size());  // bytes: wide enough for any script
    block.words.push_back({.text = word, .bounds = {x, top, width, 0.04}});
    block.text += (block.text.empty() ? "" : " ") + word;
    x += width + 0.015;
  }
  // Subtracting 0.115 removes the starting 0.1 and the gap added after the last word: 0.385 −
  // 0.115 = 0.27 wide, ending at 0.37, the last word's right edge.
  block.bounds = {0.1, top, x - 0.115, 0.04};
  // Each word's left edge x becomes 1 − x − width, so Total at 0.1 with width 0.1 moves to 0.8.
  if (rightToLeft)
    for (auto& word : block.words) word.bounds[0] = 1 - word.bounds[0] - word.bounds[2];
  return block;
}

// A one-page document whose only text is Scan, with an optional /Rotate.
std::vector<uint8_t> onePage(std::optional<int> rotate = {}) { return testing::buildPdf({.pages = {{.text = "Scan", .rotate = rotate}}}); }

// The lines a reader printed, without empty lines, bidirectional marks and the reader's own notes.
std::vector<std::string> linesOf(std::string text) {
  // U+202A, U+202B and U+202C take three bytes each in UTF-8, hence erase(at, 3). The search
  // restarts from the beginning after each removal.
  for (const char* mark : {"\u202A", "\u202B", "\u202C"})
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, 3);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A page break arrives as a form feed at the start of the next page's first line, so it is
    // stripped before the line is judged.
    if (line.starts_with("\f")) line.erase(0, 1);
    if (line.empty() || line == "\f" || line.starts_with("warning:")) continue;
    lines.push_back(line);
  }
  return lines;
}

TEST(AddTextLayers, EveryScriptExtractsAsWrittenInLineOrder) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> lines;
    bool rightToLeft = false;
    bool mupdfJoinsSurrogates = true;
  };
  const std::vector<Case> cases{
      {"Latin with accents", {{"Déjà", "vu,", "naïve"}, {"Größe", "über", "Ærø"}}},
      {"Cyrillic", {{"Привет,", "мир"}, {"Съешь", "же", "ещё"}}},
      {"Greek", {{"Καλημέρα", "κόσμε"}, {"Ωμέγα"}}},
      {"Chinese", {{"中文", "文本"}, {"识别"}}},
      {"Arabic", {{"مرحبا", "بالعالم"}, {"نص"}}, true},
      // MuPDF reads each half of a surrogate pair on its own and does not take the pair's
      // replacement text; pdftotext does.
      {"astral characters", {{"clef", "𝄞", "smile😀"}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TextBlock> blocks;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // Lines sit at tops 0.3, 0.4 and so on. The expected lines are the block texts in logical
      // order, even for right-to-left words.
      blocks.push_back(lineOf(c.lines[i], 0.3 + 0.1 * static_cast<double>(i), c.rightToLeft));
      expected.push_back(blocks.back().text);
    }
    // The page's own text Scan must be extracted before the layer's lines.
    expected.insert(expected.begin(), "Scan");
    const auto pdf = addTextLayers(onePage(), {{0, blocks}});
    ASSERT_EQ(testing::runQpdfCheck(pdf), 0);
    EXPECT_EQ(linesOf(testing::extractTextWith("pdftotext", pdf)), expected);
    // pdftotext is checked for every script, MuPDF only where it joins surrogate pairs.
    if (c.mupdfJoinsSurrogates) {
      EXPECT_EQ(linesOf(testing::extractTextWith("mutool", pdf)), expected);
    }
  }
}

struct CharacterBox {
  std::string text;
  double left, top, right, bottom;  // points of the shown page, origin top left
};

// Every character MuPDF finds on page 1, with the bounding box of its quad.
std::vector<CharacterBox> characterBoxes(std::span<const uint8_t> pdf) {
  testing::TempFile file(pdf);
  // The structured-text output gives each character the four corners of its quad and its text in
  // the c attribute.
  const auto xml = testing::runProgram({"mutool", "draw", "-F", "stext", file.path()});
  const std::regex character(
      R"re(<char quad="([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)"[^>]* c="([^"]*)")re");
  std::vector<CharacterBox> boxes;
  for (std::sregex_iterator it(xml.begin(), xml.end(), character), end; it != end; ++it) {
    std::vector<double> v;
    for (int k = 1; k <= 8; ++k) v.push_back(std::stod((*it)[k]));
    // Quad numbers alternate x and y, so even indices are x and odd indices are y. Taking the
    // minimum and maximum gives an axis-aligned box even when rotation turns the quad.
    boxes.push_back({(*it)[9], std::min({v[0], v[2], v[4], v[6]}), std::min({v[1], v[3], v[5], v[7]}), std::max({v[0], v[2], v[4], v[6]}),
                     std::max({v[1], v[3], v[5], v[7]})});
  }
  return boxes;
}

TEST(AddTextLayers, EachWordsCharactersCoverItsBoxOnEveryRotationAndCropWhileThePageLooksTheSame) {
  struct Case {
    int rotate;
    bool cropped;
  };
  // Four rotations uncropped, plus 0 and 90 degrees with a crop box, so a shifted origin is also
  // tested together with swapped sides.
  for (const auto& [rotate, cropped] : std::vector<Case>{{0, false}, {90, false}, {180, false}, {270, false}, {0, true}, {90, true}}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate) + (cropped ? ", cropped" : ""));
    auto qpdf = testing::newPdf();
    auto page = testing::addPage(*qpdf, "0 0 1 rg 100 500 200 100 re f");
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    // Word bounds are fractions of the page as shown. The crop [50 100 450 700] shows 400 by 600
    // points, and a quarter turn swaps the sides, e.g. 792 by 612 for rotate 90 uncropped.
    double shownWidth = 612, shownHeight = 792;
    if (cropped) {
      page.replaceKey("/CropBox", QPDFObjectHandle::parse("[50 100 450 700]"));
      shownWidth = 400;
      shownHeight = 600;
    }
    if (rotate % 180 != 0) std::swap(shownWidth, shownHeight);
    const auto input = testing::writePdf(*qpdf);
    const std::vector<TextBlock> blocks{lineOf({"Total", "due", "1250"}, 0.2), lineOf({"Paid"}, 0.5)};
    const auto output = addTextLayers(input, {{0, blocks}});
    ASSERT_EQ(testing::runQpdfCheck(output), 0);

    const auto characters = characterBoxes(output);
    // next walks MuPDF's characters in order across all words. The words are ASCII, so one byte of
    // word.text is one character.
    std::size_t next = 0;
    constexpr double TOLERANCE = 0.5;
    for (const auto& block : blocks) {
      for (const auto& word : block.words) {
        // After the last character, the allowed gap to the word's right edge is one average
        // character width plus the tolerance: for Total, 61.2 / 5 = 12.24 points.
        const auto& [x, y, w, h] = word.bounds;
        // Spaces between words may come out as characters of their own and are skipped before each
        // comparison.
        for (std::size_t i = 0; i < word.text.size(); ++i) {
          while (next < characters.size() && characters[next].text == " ") ++next;
          ASSERT_LT(next, characters.size());
          const auto& c = characters[next++];
          EXPECT_EQ(c.text, word.text.substr(i, 1));
          // For Total on the plain page: left ≥ 0.1 × 612 = 61.2, right ≤ 0.2 × 612 = 122.4, top
          // near 0.2 × 792 = 158.4 and bottom near 0.24 × 792 = 190.08, each within half a point.
          EXPECT_GE(c.left, x * shownWidth - TOLERANCE) << c.text;
          EXPECT_LE(c.right, (x + w) * shownWidth + TOLERANCE) << c.text;
          EXPECT_NEAR(c.top, y * shownHeight, TOLERANCE) << c.text;
          EXPECT_NEAR(c.bottom, (y + h) * shownHeight, TOLERANCE) << c.text;
        }
        // The word's last character ends at its box's right edge, the next word starts at its left.
        EXPECT_NEAR(characters[next - 1].right, (x + w) * shownWidth, (w * shownWidth) / static_cast<double>(word.text.size()) + TOLERANCE);
      }
    }

    // Equal pixels before and after mean the added text draws nothing visible.
    const auto before = render::openRenderDocument(input)->renderPage(0, 1);
    const auto after = render::openRenderDocument(output)->renderPage(0, 1);
    EXPECT_EQ(after.width, before.width);
    EXPECT_TRUE(after.rgba == before.rgba) << "the layer shows";
  }
}

// A stream's bytes as stored.
std::string storedBytes(QPDFObjectHandle stream) {
  // getRawStreamData gives the bytes without decoding filters, so a comparison also catches a
  // stream that was re-encoded.
  const auto data = stream.getRawStreamData();
  return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

TEST(AddTextLayers, LeavesThePagesOwnContentAndEverythingElseAsItWas) {
  // Two pages inheriting their resources from the page tree; the font is named like the layer's.
  auto qpdf = testing::newPdf();
  auto font = qpdf->makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  auto resources = qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Font << >> >>"));
  resources.getKey("/Font").replaceKey("/OcrFont", font);
  for (const char* text : {"First", "Second"}) {
    // Each page stream ends by setting a stroking colour, leaving graphics state changed at the
    // end of the page's own content.
    auto page = testing::addPage(*qpdf, std::string("BT /OcrFont 20 Tf 72 700 Td (") + text + ") Tj ET 0 0 1 RG");
    // Without their own /Resources, the pages find /OcrFont only through the page tree.
    page.removeKey("/Resources");
  }
  qpdf->getRoot().getKey("/Pages").replaceKey("/Resources", resources);
  const auto input = testing::writePdf(*qpdf);

  const auto output = addTextLayers(input, {{0, {lineOf({"Layer", "words"}, 0.5)}}});
  std::string check;
  ASSERT_EQ(testing::runQpdfCheck(output, &check), 0) << check;
  testing::TempFile file(output);
  const auto fonts = testing::runProgram({"pdffonts", file.path()});
  // In pdffonts, the columns after the encoding are embedded, subset and Unicode map. The layer's
  // font must be embedded, not subset, and mapped to Unicode.
  EXPECT_NE(fonts.find("GlyphLessFont                        CID TrueType      Identity-H       yes no  yes"), std::string::npos) << fonts;
  // The layer's line comes between the two pages' texts, so it lies on page 1 only.
  EXPECT_EQ(linesOf(testing::extractTextWith("pdftotext", output)), (std::vector<std::string>{"First", "Layer words", "Second"}));

  QPDF before, after;
  before.processMemoryFile("before", reinterpret_cast<const char*>(input.data()), input.size());
  after.processMemoryFile("after", reinterpret_cast<const char*>(output.data()), output.size());
  auto oldPages = QPDFPageDocumentHelper(before).getAllPages();
  auto newPages = QPDFPageDocumentHelper(after).getAllPages();
  ASSERT_EQ(newPages.size(), 2u);
  // Page 1: its own stream between the new "q" and "Q + layer"; page 2 and the page tree untouched.
  auto contents = newPages[0].getObjectHandle().getKey("/Contents");
  ASSERT_TRUE(contents.isArray());
  ASSERT_EQ(contents.getArrayNItems(), 3);
  // The stream added in front is two bytes long.
  EXPECT_EQ(contents.getArrayItem(0).getStreamData()->getSize(), 2u);
  EXPECT_EQ(storedBytes(contents.getArrayItem(1)), storedBytes(oldPages[0].getObjectHandle().getKey("/Contents")));
  EXPECT_EQ(storedBytes(newPages[1].getObjectHandle().getKey("/Contents")), storedBytes(oldPages[1].getObjectHandle().getKey("/Contents")));
  EXPECT_FALSE(newPages[1].getObjectHandle().hasKey("/Resources"));
  auto treeResources = after.getRoot().getKey("/Pages").getKey("/Resources");
  // The shared resources still name only /OcrFont and gain no /ExtGState, so the layer's resources
  // went onto page 1 alone.
  EXPECT_EQ(treeResources.getKey("/Font").getKeys(), (std::set<std::string>{"/OcrFont"}));
  EXPECT_FALSE(treeResources.hasKey("/ExtGState"));
  // Page 1 keeps the inherited font under its name and adds the layer's under another.
  auto pageFonts = newPages[0].getObjectHandle().getKey("/Resources").getKey("/Font");
  EXPECT_EQ(pageFonts.getKey("/OcrFont").getKey("/BaseFont").getName(), "/Helvetica");
  // Two names: the inherited /OcrFont, still Helvetica, and the layer's font under a name that
  // does not clash.
  EXPECT_EQ(pageFonts.getKeys().size(), 2u);
}

TEST(AddTextLayers, WritesOneFontForTheDocument) {
  const auto input = testing::buildPdf({.pages = {{.text = "One"}, {.text = "Two"}, {.text = "Three"}}});
  // Layers for the first and third of three pages, whose indexes count from 0.
  const auto output = addTextLayers(input, {{0, {lineOf({"a"}, 0.5)}}, {2, {lineOf({"c"}, 0.5)}}});
  testing::TempFile file(output);
  const auto fonts = testing::runProgram({"pdffonts", file.path()});
  std::size_t count = 0;
  // Counts each occurrence of GlyphLessFont in the listing; one means both layers share a single
  // font.
  for (auto at = fonts.find("GlyphLessFont"); at != std::string::npos; at = fonts.find("GlyphLessFont", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << fonts;
  // The third page's own text, followed by the layer word c.
  EXPECT_EQ(testing::pageText(output, 3), "Three\n\nc");
}

TEST(AddTextLayers, RefusesAMissingPageAndLeavesADocumentWithoutTextAlone) {
  const auto input = testing::buildPdf({.pages = {{.text = "One"}, {.text = "Two"}}});
  try {
    // Index 2 on a two-page document. The message counts pages from 1.
    addTextLayers(input, {{0, {lineOf({"a"}, 0.5)}}, {2, {lineOf({"c"}, 0.5)}}});
    FAIL() << "page 3 was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Page 3 does not exist.");
  }
  // No layers at all, page index 1 with no blocks, and one block with empty text and no words:
  // each must return the input bytes unchanged.
  for (const auto& layers : std::vector<PageLayers>{{}, {{1, {}}}, {{0, {{.text = "", .bounds = {0.1, 0.1, 0.5, 0.1}}}}}})
    EXPECT_EQ(addTextLayers(input, layers), input);
}

}  // namespace
}  // namespace corvex::ocr
