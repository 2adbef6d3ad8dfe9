// The conversions' text pieces: word spaces a producer gives as TJ offsets become spaces, kerning
// does not, a column gap cuts the line into pieces, the last piece of a line ends it, and a font
// the document neither embeds nor describes still reads as whole words.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/render_document.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::render {
namespace {

// Verdana's widths for the characters 32..126: wider than the built-in sans-serif the rendering
// library draws in its place when the document neither embeds Verdana nor describes it.
std::string verdanaWidths() {
  // Ninety-five widths, one for each code from 32 through 126, so the count matches the /FirstChar
  // 32 to /LastChar 126 span the font dictionaries below declare.
  const std::vector<int> widths{352, 394, 459, 818, 636, 1076, 727, 269, 454, 454, 636, 818, 364, 454,  364, 454, 636, 636, 636,
                                636, 636, 636, 636, 636, 636,  636, 454, 454, 818, 818, 818, 545, 1000, 684, 686, 698, 771, 632,
                                575, 775, 751, 421, 455, 693,  557, 843, 748, 787, 603, 787, 695, 684,  616, 732, 684, 989, 685,
                                615, 685, 454, 454, 454, 818,  636, 636, 601, 623, 521, 623, 596, 352,  623, 633, 274, 344, 592,
                                274, 973, 633, 607, 623, 623,  427, 521, 394, 633, 592, 818, 592, 592,  525, 635, 454, 635, 818};
  std::string list;
  // Every width is followed by a space, so the text can go straight between the brackets of a
  // /Widths array, where the trailing space is just whitespace.
  for (const int width : widths) list += std::to_string(width) + " ";
  return list;
}

// Builds a fresh one-page document whose content stream is `content`, with `font` bound to /F1. It
// writes the document, reopens it through openRenderDocument and returns the reading-text pieces
// of page 0, so no two cases share a document.
std::vector<TextItem> piecesOf(const std::string& content, const std::string& font) {
  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, content, QPDFObjectHandle::parse("<< /Font << /F1 " + font + " >> >>"));
  return openRenderDocument(testing::writePdf(*qpdf))->readingTextContent(0).items;
}

std::vector<std::string> textsOf(const std::vector<TextItem>& items) {
  std::vector<std::string> texts;
  for (const TextItem& item : items) texts.push_back(item.str);
  return texts;
}

const std::string HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

TEST(ReadingText, ProducersWordSpacesKerningAndColumnGaps) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> pieces;
  };
  // TJ numbers are thousandths of the font size, subtracted from the position. At 12 pt, -333
  // pushes the next glyph about 4.0 pt right, wide enough to read as a space. The 80 pulls "ave"
  // 0.96 pt left, and -20 moves "s" only 0.24 pt right, so neither may become a space.
  const std::vector<Case> cases{
      {"word spaces as TJ offsets (TeX)",
       "BT /F1 12 Tf 72 700 Td [(Quarterly)-333(report)-333(of)-333(sales)] TJ ET",
       {"Quarterly report of sales"}},
      {"pair kerning inside words", "BT /F1 12 Tf 72 700 Td [(W)80(ave)-20(s)] TJ ET", {"Waves"}},
      {"spaces the text spells out, widened by Tw", "BT /F1 12 Tf 3 Tw 72 700 Td (two words) Tj ET", {"two words"}},
      {"a column gap cuts the line", "BT /F1 12 Tf 72 700 Td (Item) Tj 200 0 Td (Price) Tj ET", {"Item", "Price"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textsOf(piecesOf(c.content, HELVETICA)), c.pieces);
  }
}

TEST(ReadingText, TheLastPieceOfALineEndsIt) {
  // The second Td moves the line start from x 72 to 272, far past the end of Item, so Price
  // becomes its own piece. The 0 -20 Td is relative to that new start and puts Next line at (272,
  // 680).
  const auto items = piecesOf("BT /F1 12 Tf 72 700 Td (Item) Tj 200 0 Td (Price) Tj 0 -20 Td (Next line) Tj ET", HELVETICA);
  ASSERT_EQ(textsOf(items), (std::vector<std::string>{"Item", "Price", "Next line"}));
  // Price ends its line because the next piece sits 20 pt lower, and Next line ends its line
  // because nothing follows it.
  EXPECT_TRUE(items[1].hasEOL);
  EXPECT_TRUE(items[2].hasEOL);
  // transform[4] and [5] are the origin of the piece in user space, here (72 + 200, 700).
  EXPECT_NEAR(items[1].transform[4], 272, 0.01);
  EXPECT_NEAR(items[1].transform[5], 700, 0.01);
}

TEST(ReadingText, AFontNeitherEmbeddedNorDescribedStillReadsAsWholeWords) {
  const std::string widths = verdanaWidths();
  const std::string undescribed = "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /FirstChar 32 /LastChar 126 /Widths [" + widths +
                                  "] /Encoding /WinAnsiEncoding >>";
  const std::string described = "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /FirstChar 32 /LastChar 126 /Widths [" + widths +
                                "] /Encoding /WinAnsiEncoding /FontDescriptor << /Type /FontDescriptor /FontName /Verdana /Flags 32 "
                                "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >> >>";
  // The first line spells out its spaces. The second gives them only as -400 offsets, 4.8 pt each
  // at 12 pt, so both ways of spacing are read with the substituted font.
  const std::string content = "BT /F1 12 Tf 72 700 Td (Hello wonderful world of fonts) Tj 0 -20 Td [(Items)-400(listed)-400(below)] TJ ET";
  // The same widths are used with and without a /FontDescriptor, and the expected words must not
  // depend on whether the font is described.
  for (const std::string& font : {undescribed, described}) {
    SCOPED_TRACE(font);
    EXPECT_EQ(textsOf(piecesOf(content, font)), (std::vector<std::string>{"Hello wonderful world of fonts", "Items listed below"}));
  }
}

}  // namespace
}  // namespace corvex::render
