/*
 * Checks walkPageContent, which turns a page's content streams into text-show records with one
 * quad per glyph, plus form streams, image draws and lists of problems. The first test writes each
 * fixture page out and runs `mutool draw -F stext` on it. It then compares every visible glyph box
 * against the place where MuPDF puts the matching character. The remaining tests check exact
 * numbers for byte ranges, advances, estimated extents, form nesting and image matrices. Each walk
 * starts from a new QPDF, the fonts from producerResources and a fresh WalkCaches. The reader test
 * needs `mutool` on the path, and the fixtures need the DejaVu Sans file at the path given below.
 */
#include "core/engine/redaction/content_walk.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "core/util/utf8.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::redaction {
namespace {

// readerChars subtracts MuPDF's y coordinates from this height, because MuPDF's y grows downward
// and user-space y grows upward.
constexpr double PAGE_HEIGHT = 792;
// Read whole and embedded as the FontFile2 of /F3, so the test fails if the file is not at this
// path.
constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Fonts as producers write them: a standard font named without widths, a standard font with a
// Differences array, an Identity-H font with a W array and an embedded program, a Type3 font,
// and a non-embedded TrueType font that gives its own widths.
QPDFObjectHandle producerResources(QPDF& qpdf) {
  // /F6 has neither widths nor a standard name, so the gap tests use it as the font without
  // metrics. /F8 is Helvetica with no Encoding, which the curly-quote case depends on.
  QPDFObjectHandle resources = QPDFObjectHandle::parse(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
      " /F5 << /Type /Font /Subtype /TrueType /BaseFont /Verdana /FirstChar 65 /LastChar 69"
      " /Widths [610 705 650 740 620] /Encoding /WinAnsiEncoding >>"
      " /F6 << /Type /Font /Subtype /Type1 /BaseFont /Garamond-Light >>"
      " /F7 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"
      " /F8 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  QPDFObjectHandle fonts = resources.getKey("/Font");

  std::vector<uint8_t> program = util::readWholeFile(DEJAVU_SANS);
  // The walk takes the composite font's box height from this Ascent and Descent. At 20 points the
  // box runs from -4.72 to 18.56, as the composite checks below expect.
  QPDFObjectHandle descriptor = qpdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 -240 1000 900] /ItalicAngle 0"
                              " /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 >>"));
  descriptor.replaceKey("/FontFile2", qpdf.newStream(std::string(program.begin(), program.end())));
  // Widths by CID: 36, 37 and 38 (0x24 to 0x26) get 684, 686 and 698; CIDs 68 to 72 get 613; every
  // other CID gets DW 540. For example <0046> is CID 70, so it is 613 wide, and <0100> is CID 256,
  // so it is 540 wide.
  QPDFObjectHandle descendant = qpdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe)"
                              " /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 540 /W [36 [684 686 698] 68 72 613] >>"));
  descendant.replaceKey("/FontDescriptor", descriptor);
  QPDFObjectHandle composite =
      qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H >>"));
  composite.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({descendant}));
  // Maps the codes used in the tests to A, B, C, c and Z. This is where the glyph text for /F3
  // comes from.
  composite.replaceKey("/ToUnicode", qpdf.newStream("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                                                    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                                                    "5 beginbfchar\n<0024> <0041>\n<0025> <0042>\n<0026> <0043>\n"
                                                    "<0046> <0063>\n<0100> <005A>\nendbfchar\nendcmap\nend\nend\n"));
  fonts.replaceKey("/F3", composite);

  // The FontMatrix of 0.001 turns the widths of 600 and 800 into 0.6 and 0.8 em. Each CharProc
  // sets its width with d1 and fills a rectangle, so the renderer has an outline to draw.
  QPDFObjectHandle type3 = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65"
      " /LastChar 66 /Widths [600 800] /Encoding << /Type /Encoding /Differences [65 /A /B] >> /Resources << >> >>");
  QPDFObjectHandle procs = QPDFObjectHandle::newDictionary();
  procs.replaceKey("/A", qpdf.newStream("600 0 0 0 550 700 d1 0 0 550 700 re f"));
  procs.replaceKey("/B", qpdf.newStream("800 0 0 0 750 700 d1 0 0 750 700 re f"));
  type3.replaceKey("/CharProcs", procs);
  fonts.replaceKey("/F4", qpdf.makeIndirectObject(type3));

  // The form's Matrix halves the drawing and moves it by (10, 20). Its own /F2 Differences turn
  // codes 65 to 67, the bytes "ABC", into É, œ and ÿ.
  QPDFObjectHandle form = qpdf.newStream("BT /F2 20 Tf 0 0 Td (ABC) Tj ET");
  form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 300 100]"));
  form.getDict().replaceKey("/Matrix", QPDFObjectHandle::parse("[0.5 0 0 0.5 10 20]"));
  form.getDict().replaceKey(
      "/Resources",
      QPDFObjectHandle::parse("<< /Font << /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman"
                              " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /Eacute /oe /ydieresis] >> >> >> >>"));
  // The XObject dictionary is added here because the parsed resources have no /XObject key. Other
  // tests put more XObjects into this same dictionary.
  resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  resources.getKey("/XObject").replaceKey("/Fm1", form);
  return resources;
}

// A page whose Contents is an array of the given streams.
QPDFObjectHandle addPageWithStreams(QPDF& qpdf, const std::vector<std::string>& streams, QPDFObjectHandle resources) {
  // testing::addPage receives the first stream only so that a page exists. Contents is then
  // replaced by an array with one indirect stream per string. `streams` must not be empty, because
  // front() is called on it.
  QPDFObjectHandle page = testing::addPage(qpdf, streams.front(), resources);
  QPDFObjectHandle contents = QPDFObjectHandle::newArray();
  for (const std::string& stream : streams) contents.appendItem(qpdf.makeIndirectObject(qpdf.newStream(stream)));
  page.replaceKey("/Contents", contents);
  return page;
}

// MuPDF writes characters outside ASCII as "&#xHH;" references.
std::string xmlText(const std::string& text) {
  // Only hexadecimal references are decoded; any other entity text passes through unchanged. For
  // example "&#x3B1;" becomes U+03B1, which is two UTF-8 bytes.
  static const std::regex REFERENCE("&#x([0-9a-fA-F]+);");
  std::string out;
  auto last = text.cbegin();
  for (auto it = std::sregex_iterator(text.begin(), text.end(), REFERENCE); it != std::sregex_iterator(); ++it) {
    // Copies the plain text between the end of the previous reference and the start of this one.
    out.append(last, text.cbegin() + it->position());
    util::appendUtf8(out, static_cast<char32_t>(std::stoul((*it)[1], nullptr, 16)));
    last = text.cbegin() + it->position() + it->length();
  }
  out.append(last, text.cend());
  return out;
}

struct ReaderChar {
  std::string text;
  Point origin;
  Point end;  // the origin moved by the glyph's advance
};

// Characters MuPDF places on page 1 (white space left out: MuPDF also invents spaces for gaps),
// converted to user space.
std::vector<ReaderChar> readerChars(std::span<const uint8_t> pdf) {
  testing::TempFile file(pdf);
  std::string stext = testing::runProgram({"mutool", "draw", "-F", "stext", "-o", "-", file.path(), "1"});
  // Expects MuPDF to write the attributes in the order quad, x, y, then c, with other attributes
  // allowed between y and c.
  static const std::regex CHAR(R"re(<char quad="([^"]*)" x="([^"]*)" y="([^"]*)"[^>]* c="([^"]*)"/>)re");
  std::vector<ReaderChar> chars;
  for (auto it = std::sregex_iterator(stext.begin(), stext.end(), CHAR); it != std::sregex_iterator(); ++it) {
    const std::smatch& match = *it;
    // MuPDF inserts spaces of its own, so spaces cannot be matched one-to-one with the walk's
    // glyphs. They are dropped here, and the walk's whitespace glyphs are dropped in
    // visibleGlyphs.
    if (match[4] == " ") continue;
    std::istringstream corners(match[1]);
    double ulx, uly, urx, ury, llx, lly, lrx, lry;
    // The quad lists its corners as upper-left, upper-right, lower-left, lower-right. Only the
    // lower edge is used, to measure the advance.
    corners >> ulx >> uly >> urx >> ury >> llx >> lly >> lrx >> lry;
    Point origin{std::stod(match[2]), PAGE_HEIGHT - std::stod(match[3])};
    // The end point is the origin moved by the lower edge's vector, with y negated to undo MuPDF's
    // downward y. For example, a lower edge from (72, 95) to (79.2, 95) puts the end 7.2 to the
    // right of the origin.
    chars.push_back({xmlText(match[4]), origin, {origin.x + (lrx - llx), origin.y - (lry - lly)}});
  }
  return chars;
}

// Projects a point onto a direction. The reader test uses it to compare positions along the
// baseline and across it separately, so rotated text compares the same way as upright text.
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// Collects the non-whitespace glyphs of all shows in walk order. A show without glyphs is reported
// as a failure but skipped, so the later comparisons still run on what remains.
std::vector<const Glyph*> visibleGlyphs(const PageWalk& walk) {
  std::vector<const Glyph*> glyphs;
  for (const ShowOperationRecord& show : walk.shows) {
    if (!show.glyphs) {
      ADD_FAILURE() << "no glyphs for \"" << show.text << "\"";
      continue;
    }
    for (const Glyph& glyph : *show.glyphs)
      if (!glyph.whitespace) glyphs.push_back(&glyph);
  }
  return glyphs;
}

struct ReaderCase {
  std::string name;
  std::vector<std::string> streams;
  std::string expectedText;  // the non-white characters, in order
  // MuPDF sizes a character's box by the advance in the font program it renders with, while it
  // moves the pen by the widths the PDF gives; where those differ only the origins compare.
  bool readerBoxesUseProgramAdvances = false;
  // What MuPDF reads when it maps the glyphs to other characters than the font's codec does.
  std::optional<std::string> readerText = std::nullopt;
};

// Every case must walk without a gap or transform problem. It must also yield the expected text,
// and each glyph's quad must start where MuPDF puts the character's origin.
TEST(ContentWalk, GlyphBoxesSitWhereTheReaderPlacesTheCharacters) {
  // The cases cover TJ kerning, Tc, Tw, Tz, Ts, cm, TL, T*, the ' and " operators, TD, a rotated
  // Tm, a form, a composite font, a Type3 font, explicit widths, q/Q restoring text state, and
  // state carried from one content stream into the next.
  const std::vector<ReaderCase> cases = {
      {"KernedArrayWithCharacterAndWordSpacing",
       {"BT /F1 12 Tf 1.5 Tc 4 Tw 72 700 Td [(Wo) 120 (rd) -250 (s a) 80.5 (nd more)] TJ ET"},
       "Wordsandmore"},
      {"HorizontalScaleAndRise",
       {"BT /F1 10 Tf 150 Tz 4 Ts 50 600 Td [(Sca) -400 (led)] TJ 0 Ts 80 Tz [(Ba) 300 (ck)] TJ ET"},
       "ScaledBack"},
      {"ScaledMatrixAndLineOperators",
       {"q 2 0 0 1.5 10 20 cm BT /F1 9 Tf 12 TL 20 300 Td (First) Tj T* (Second) Tj (Third) ' 1 2 (Fourth) \" "
        "5 -20 TD (Fifth) Tj T* (Sixth) Tj ET Q"},
       "FirstSecondThirdFourthFifthSixth"},
      {"RotatedTextMatrix", {"BT /F1 14 Tf 0.8660254 0.5 -0.5 0.8660254 200 400 Tm (Turned) Tj 3 Tc (Again) Tj ET"}, "TurnedAgain"},
      {"FormWithMatrixAndDifferences", {"q 1 0 0 1 100 100 cm /Fm1 Do Q"}, "\u00C9\u0153\u00FF"},
      {"IdentityHWithWidthArray",
       {"BT /F3 16 Tf 40 200 Td <002400250026> Tj [<0024> -300 <0100> 120 <0046> <0024>] TJ ET"},
       "ABCAZcA",
       true},
      {"Type3Font", {"BT /F4 24 Tf 300 300 Td (ABBA) Tj ET"}, "ABBA"},
      {"WidthsOfANonEmbeddedFont", {"BT /F5 11 Tf 2 Tc 30 100 Td (ACE) Tj (B) Tj ET"}, "ACEB", true},
      {"SymbolInItsOwnEncoding", {"BT /F7 12 Tf 100 100 Td (abg) Tj ET"}, "abg", false, "\u03B1\u03B2\u03B3"},
      {"StandardFontWithoutEncodingHasCurlyQuotes",
       {"BT /F8 12 Tf 100 100 Td (it's `x') Tj ET"},
       "it's`x'",
       false,
       "it\u2019s\u2018x\u2019"},
      {"StateRestoredByQ", {"/F1 10 Tf 3 Tc q /F4 30 Tf 9 Tc 2 0 0 2 0 0 cm Q BT 100 500 Td (After) Tj ET"}, "After"},
      {"StateCarriedAcrossContentsStreams", {"BT /F1 12 Tf 2 Tc 60 60 Td", "(Split) Tj", "[(In) -500 (Three)] TJ ET"}, "SplitInThree"},
  };
  // Each case builds a new document, so no font or form object is shared between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto qpdf = testing::newPdf();
    QPDFObjectHandle page = addPageWithStreams(*qpdf, c.streams, producerResources(*qpdf));
    WalkCaches caches;
    PageWalk walk = walkPageContent(*qpdf, page, caches);
    EXPECT_FALSE(walk.glyphGeometryGap.has_value()) << walk.glyphGeometryGap.value_or("");
    EXPECT_TRUE(walk.transformProblems.empty());
    std::vector<const Glyph*> glyphs = visibleGlyphs(walk);
    std::vector<ReaderChar> chars = readerChars(testing::writePdf(*qpdf));
    std::string ours, theirs;
    for (const Glyph* glyph : glyphs) ours += glyph->text;
    for (const ReaderChar& ch : chars) theirs += ch.text;
    EXPECT_EQ(ours, c.expectedText);
    // ASSERT stops the case when the texts differ, because the loop below pairs glyph i with
    // reader character i.
    ASSERT_EQ(theirs, c.readerText.value_or(c.expectedText));
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const Quad& quad = glyphs[i]->quad;
      // Along the baseline the box spans exactly the glyph's advance; across it, the box holds
      // the baseline.
      double length = std::hypot(quad[1].x - quad[0].x, quad[1].y - quad[0].y);
      Point along{(quad[1].x - quad[0].x) / length, (quad[1].y - quad[0].y) / length};
      // This is `along` turned a quarter turn counterclockwise, so for upright text it points up
      // the page.
      Point across{-along.y, along.x};
      SCOPED_TRACE("glyph " + std::to_string(i) + " " + glyphs[i]->text);
      // The 0.02 tolerance allows for MuPDF's rounding of the coordinates it prints.
      EXPECT_NEAR(dot(quad[0], along), dot(chars[i].origin, along), 0.02);
      if (!c.readerBoxesUseProgramAdvances) {
        EXPECT_NEAR(dot(quad[1], along), dot(chars[i].end, along), 0.02);
      }
      // The left edge must be perpendicular to the baseline. The upper-left corner may differ from
      // the lower-left only in the across direction.
      EXPECT_NEAR(dot(quad[3], along), dot(quad[0], along), 1e-9);
      // The box bottom may not sit above the reader's baseline, and its top must be above it, so
      // the box always straddles the baseline.
      EXPECT_LE(dot(quad[0], across), dot(chars[i].origin, across) + 1e-6);
      EXPECT_GT(dot(quad[3], across), dot(chars[i].origin, across));
    }
  }
}

// Gives each walk its own WalkCaches, so cached font metrics never carry from one walk into
// another.
PageWalk walkContent(QPDF& qpdf, const std::string& content, QPDFObjectHandle resources) {
  QPDFObjectHandle page = testing::addPage(qpdf, content, resources);
  WalkCaches caches;
  return walkPageContent(qpdf, page, caches);
}

// Checks where each glyph's bytes sit in the operation's operands, and its advance in thousandths
// of the font size including spacing.
TEST(ContentWalk, GlyphsCarryTheirOperandBytesTextAndTjAdvance) {
  auto qpdf = testing::newPdf();
  // Operand 0 of the TJ array is the string "a b", operand 1 is the kern -100 and operand 2 is
  // <41>. The composite show then reads two 2-byte codes.
  PageWalk walk =
      walkContent(*qpdf, "BT /F1 10 Tf 2 Tc 5 Tw 0 0 Td [(a b) -100 <41>] TJ /F3 20 Tf <00240100> Tj ET", producerResources(*qpdf));
  ASSERT_EQ(walk.shows.size(), 2u);
  const ShowOperationRecord& latin = walk.shows[0];
  EXPECT_EQ(latin.operatorWord, "TJ");
  EXPECT_EQ(latin.text, "a bA");
  EXPECT_EQ(latin.charSpacing, 2);
  EXPECT_EQ(latin.wordSpacing, 5);
  ASSERT_TRUE(latin.glyphs.has_value());
  struct Expected {
    size_t operand, start, end;
    std::string text;
    bool whitespace;
    double advanceTj;
  };
  // Helvetica: a 556, space 278, A 667; Tc adds 200 and Tw (on the space only) 500 TJ units.
  const std::vector<Expected> expected = {
      {1, 0, 1, "a", false, 756}, {1, 1, 2, " ", true, 978}, {1, 2, 3, "b", false, 756}, {3, 0, 1, "A", false, 867}};
  ASSERT_EQ(latin.glyphs->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Glyph& glyph = (*latin.glyphs)[i];
    EXPECT_EQ(glyph.operandIndex, expected[i].operand) << i;
    EXPECT_EQ(glyph.byteStart, expected[i].start) << i;
    EXPECT_EQ(glyph.byteEnd, expected[i].end) << i;
    EXPECT_EQ(glyph.text, expected[i].text) << i;
    EXPECT_EQ(glyph.whitespace, expected[i].whitespace) << i;
    EXPECT_DOUBLE_EQ(glyph.advanceTj, expected[i].advanceTj) << i;
  }
  // The A starts after a, space, b and the 100-unit kern: (5.56+2) + (2.78+2+5) + (5.56+2) + 1.
  EXPECT_NEAR((*latin.glyphs)[3].quad[0].x, 25.9, 1e-9);
  // The bottom of the box lies near Helvetica's descender scaled to 10 points below the baseline.
  // The tolerance allows for the clamping of that value.
  EXPECT_NEAR((*latin.glyphs)[3].quad[0].y, -2.07, 0.15);

  // <00240100> is split into the 2-byte codes 0x0024 and 0x0100. That is why the second glyph's
  // bytes start at offset 2.
  const ShowOperationRecord& composite = walk.shows[1];
  ASSERT_TRUE(composite.glyphs.has_value());
  ASSERT_EQ(composite.glyphs->size(), 2u);
  EXPECT_EQ((*composite.glyphs)[0].text, "A");
  EXPECT_EQ((*composite.glyphs)[1].text, "Z");
  EXPECT_EQ((*composite.glyphs)[1].byteStart, 2u);
  // Character spacing stays 2 (100 TJ units at 20 points); the W width of 0x24 is 684, DW 540.
  EXPECT_DOUBLE_EQ((*composite.glyphs)[0].advanceTj, 784);
  EXPECT_DOUBLE_EQ((*composite.glyphs)[1].advanceTj, 640);
  // The top of the box is the descriptor Ascent of 928 scaled to 20 points. The bottom is the
  // Descent of -236 scaled the same way.
  EXPECT_NEAR((*composite.glyphs)[0].quad[2].y, 20 * 0.928, 1e-9);
  EXPECT_NEAR((*composite.glyphs)[0].quad[0].y, -20 * 0.236, 1e-9);
}

// A size-0 font still yields one glyph per byte. Only the TJ-unit advance becomes NaN instead of a
// number.
TEST(ContentWalk, ZeroFontSizeGivesGlyphsWithoutATjAdvance) {
  auto qpdf = testing::newPdf();
  PageWalk walk = walkContent(*qpdf, "BT /F1 0 Tf (ab) Tj ET", producerResources(*qpdf));
  ASSERT_TRUE(walk.shows.at(0).glyphs.has_value());
  ASSERT_EQ(walk.shows[0].glyphs->size(), 2u);
  EXPECT_TRUE(std::isnan((*walk.shows[0].glyphs)[0].advanceTj));
}

struct GapCase {
  std::string name;
  std::string content;
  std::string gap;
};

// In each case the show keeps no glyphs but gets an estimated quad, and the page gets one gap
// message quoting the show's text.
TEST(ContentWalk, TextWithoutUsableMetricsIsAGapWithAnEstimatedExtent) {
  const std::vector<GapCase> cases = {
      {"FontWithoutMetrics", "BT /F6 10 Tf 1 Tc 100 200 Td (abc) Tj ET", "font metrics unavailable for text \"abc\""},
      {"NoFontSelected", "BT 100 200 Td (abc) Tj ET", "font metrics unavailable for text \"abc\""},
      {"FontMissingFromResources", "BT /F9 10 Tf 100 200 Td (abc) Tj ET", "font metrics unavailable for text \"abc\""},
      {"OddByteCountInATwoByteFont", "BT /F3 10 Tf 100 200 Td <00240026FF> Tj ET", "font metrics unavailable for text \"AC\xC3\xBF\""},
      {"LongTextIsCutToFortyCharacters", "BT /F6 10 Tf (0123456789012345678901234567890123456789abcdef) Tj ET",
       "font metrics unavailable for text \"0123456789012345678901234567890123456789\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto qpdf = testing::newPdf();
    PageWalk walk = walkContent(*qpdf, c.content, producerResources(*qpdf));
    ASSERT_EQ(walk.shows.size(), 1u);
    EXPECT_FALSE(walk.shows[0].glyphs.has_value());
    EXPECT_TRUE(walk.shows[0].approxQuad.has_value());
    EXPECT_EQ(walk.glyphGeometryGap.value_or("(none)"), c.gap);
  }
}

// The estimate treats each byte as one em wide plus Tc. Vertically it spans from 0.3 em below the
// baseline to 1.1 em above it.
TEST(ContentWalk, AnEstimatedExtentCoversTheTextAndMovesTheLineOn) {
  auto qpdf = testing::newPdf();
  // Three bytes at 10 points with 1 unit of character spacing: 33 units wide, from 3 below the
  // baseline to 11 above; the Helvetica text after it starts where the estimate ends.
  PageWalk walk = walkContent(*qpdf, "BT /F6 10 Tf 1 Tc 100 200 Td (abc) Tj /F1 10 Tf (d) Tj ET", producerResources(*qpdf));
  ASSERT_EQ(walk.shows.size(), 2u);
  const Quad& estimate = *walk.shows[0].approxQuad;
  EXPECT_NEAR(estimate[0].x, 100, 1e-9);
  EXPECT_NEAR(estimate[0].y, 197, 1e-9);
  EXPECT_NEAR(estimate[2].x, 133, 1e-9);
  EXPECT_NEAR(estimate[2].y, 211, 1e-9);
  ASSERT_TRUE(walk.shows[1].glyphs.has_value());
  // The pen continues from the estimate's right edge, so later text on the same line keeps its
  // real position.
  EXPECT_NEAR(walk.shows[1].glyphs->at(0).quad[0].x, 133, 1e-9);

  // Without a font size the estimate uses 12 points; the rise and the matrix apply.
  auto other = testing::newPdf();
  // With 12 points, two bytes are 24 wide, and the box runs from 3.6 below to 13.2 above the
  // raised baseline of 15. The cm then doubles every coordinate.
  PageWalk scaled = walkContent(*other, "2 0 0 2 0 0 cm BT 5 Ts 10 10 Td (ab) Tj ET", producerResources(*other));
  const Quad& quad = *scaled.shows.at(0).approxQuad;
  EXPECT_NEAR(quad[0].x, 20, 1e-9);
  EXPECT_NEAR(quad[0].y, 2 * (10 + 5 - 3.6), 1e-9);
  EXPECT_NEAR(quad[2].x, 2 * (10 + 24), 1e-9);
  EXPECT_NEAR(quad[2].y, 2 * (10 + 5 + 13.2), 1e-9);
}

// `gap` holds the single glyph-geometry message; `transformProblems` lists, in content order, the
// problems that affect transforms or XObjects.
struct ProblemCase {
  std::string name;
  std::string content;
  std::optional<std::string> gap;
  std::vector<std::string> transformProblems;
};

// A bad cm is reported in both lists. Bad text-state operators appear only as the gap, and Do
// failures appear only among the transform problems.
TEST(ContentWalk, MalformedOperationsAreReported) {
  const std::vector<ProblemCase> cases = {
      {"ShortCm", "1 0 0 cm", "could not interpret cm operands", {"Encountered a malformed cm operator."}},
      {"TdWithOneNumber", "BT 5 Td ET", "could not interpret Td operands", {}},
      {"TDWithAName", "BT /x 5 TD ET", "could not interpret TD operands", {}},
      {"TmWithFiveNumbers", "BT 1 0 0 1 5 Tm ET", "could not interpret Tm operands", {}},
      {"TcWithoutOperand", "BT Tc ET", "could not interpret Tc operands", {}},
      {"TzWithAString", "BT (x) Tz ET", "could not interpret Tz operands", {}},
      {"TfWithoutSize", "BT /F1 Tf ET", "could not interpret Tf operands", {}},
      {"DoWithoutName", "Do", std::nullopt, {"Encountered a Do operator without a resolvable XObject name."}},
      {"DoOfAMissingName", "/Nope Do", std::nullopt, {"XObject /Nope could not be resolved from its resources."}},
      {"DoOfADictionary", "/Dict Do", std::nullopt, {"XObject /Dict is not a stream."}},
      {"DoOfAnUndecodableForm", "/Broken Do", std::nullopt, {"Form XObject /Broken could not be parsed."}},
      {"SeveralInOrder",
       "/Nope Do 1 cm /Dict Do",
       "could not interpret cm operands",
       {"XObject /Nope could not be resolved from its resources.", "Encountered a malformed cm operator.",
        "XObject /Dict is not a stream."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto qpdf = testing::newPdf();
    QPDFObjectHandle resources = producerResources(*qpdf);
    QPDFObjectHandle xObjects = resources.getKey("/XObject");
    xObjects.replaceKey("/Dict", QPDFObjectHandle::parse("<< /Subtype /Form >>"));
    // The stream claims FlateDecode, but its bytes are not deflated data, so decoding the form
    // fails.
    QPDFObjectHandle broken = qpdf->newStream(std::string("not deflated data"));
    broken.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    broken.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    xObjects.replaceKey("/Broken", broken);
    PageWalk walk = walkContent(*qpdf, c.content, resources);
    EXPECT_EQ(walk.glyphGeometryGap, c.gap);
    EXPECT_EQ(walk.transformProblems, c.transformProblems);
  }
}

// A form drawing `content`, registered as `name` in the resources' XObject dictionary.
QPDFObjectHandle addForm(QPDF& qpdf, QPDFObjectHandle resources, const std::string& name, const std::string& content,
                         const std::string& extra = "") {
  QPDFObjectHandle form = qpdf.makeIndirectObject(qpdf.newStream(content));
  QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] " + extra + " >>");
  // parse produces a plain dictionary, so its keys are copied one by one into the stream's own
  // dictionary.
  for (const std::string& key : dict.getKeys()) form.getDict().replaceKey(key, dict.getKey(key));
  if (!resources.hasKey("/XObject")) resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  resources.getKey("/XObject").replaceKey(name, form);
  return form;
}

// Stream 0 is the page and each entered form adds one stream, so at most nine streams appear. In
// the 11-form chain, the Do that would enter the ninth form is recorded as unwalked.
TEST(ContentWalk, FormsAreEnteredAsStreamsOfTheirOwnUpToEightDeep) {
  struct Case {
    std::string name;
    size_t chainLength;  // forms, each drawing the next
    size_t expectedStreams;
  };
  const std::vector<Case> cases = {{"ShortChain", 3, 4}, {"ExactlyEight", 8, 9}, {"DeeperThanEight", 11, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto qpdf = testing::newPdf();
    // The forms share the page's resources (they have none of their own).
    QPDFObjectHandle resources = producerResources(*qpdf);
    for (size_t i = 0; i < c.chainLength; ++i) {
      // The last form in the chain draws nothing further, which ends the chain.
      std::string next = i + 1 < c.chainLength ? " /L" + std::to_string(i + 1) + " Do" : "";
      addForm(*qpdf, resources, "/L" + std::to_string(i), "1 0 0 1 10 0 cm BT /F1 10 Tf (x) Tj ET" + next);
    }
    PageWalk walk = walkContent(*qpdf, "q /L0 Do Q", resources);
    ASSERT_EQ(walk.streams.size(), c.expectedStreams);
    for (size_t i = 1; i < walk.streams.size(); ++i) {
      const auto& invocation = walk.streams[i].formInvocation;
      ASSERT_TRUE(invocation.has_value());
      EXPECT_EQ(invocation->parentStreamPlanIndex, i - 1);
      EXPECT_EQ(invocation->name, "/L" + std::to_string(i - 1));
      // The invocation's operationIndex must point at the Do in its parent stream's parsed
      // operations.
      EXPECT_EQ(walk.streams[invocation->parentStreamPlanIndex].plan.parsed.operations[invocation->operationIndex].operatorWord, "Do");
      EXPECT_EQ(walk.streams[i].plan.entry.container.kind, StreamContainerKind::XObject);
      // Each level moved 10 units further right.
      ASSERT_TRUE(walk.shows[i - 1].glyphs.has_value());
      // Each form adds a cm translation of 10, so the show inside form i-1 starts at x = 10·i.
      EXPECT_NEAR(walk.shows[i - 1].glyphs->at(0).quad[0].x, 10.0 * static_cast<double>(i), 1e-9);
    }
    EXPECT_FALSE(walk.streams[0].formInvocation.has_value());
    EXPECT_TRUE(walk.transformProblems.empty());
    // The form beyond the eighth level is remembered with the area it could draw in.
    EXPECT_EQ(walk.unwalkedForms.size(), c.chainLength > 8 ? 1u : 0u);
  }
}

TEST(ContentWalk, AFormIsNotReenteredWhileItIsBeingWalkedButMayBeDrawnAgainAfterwards) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle resources = producerResources(*qpdf);
  addForm(*qpdf, resources, "/Self", "BT /F1 10 Tf (s) Tj ET /Self Do");
  // The page's second Do is operation 2, because the cm between the two Do operators is operation
  // 1.
  PageWalk walk = walkContent(*qpdf, "/Self Do 1 0 0 1 0 50 cm /Self Do", resources);
  ASSERT_EQ(walk.streams.size(), 3u);
  EXPECT_EQ(walk.streams[1].formInvocation->operationIndex, 0u);
  EXPECT_EQ(walk.streams[2].formInvocation->operationIndex, 2u);
  ASSERT_EQ(walk.shows.size(), 2u);
  EXPECT_EQ(walk.shows[0].streamPlanIndex, 1u);
  EXPECT_EQ(walk.shows[1].streamPlanIndex, 2u);
  EXPECT_NEAR(walk.shows[1].glyphs->at(0).quad[0].y - walk.shows[0].glyphs->at(0).quad[0].y, 50, 1e-9);
  // Each draw of itself inside itself was not entered; the second is 50 units higher.
  ASSERT_EQ(walk.unwalkedForms.size(), 2u);
  EXPECT_NEAR(walk.unwalkedForms[1][0].y - walk.unwalkedForms[0][0].y, 50, 1e-9);
}

TEST(ContentWalk, AFormStartsFromACopyOfTheStateAndLeavesTheCallersStateAlone) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle resources = producerResources(*qpdf);
  // The form inherits the font and spacing, changes them, and the page does not see the change.
  addForm(*qpdf, resources, "/Inner", "BT (A) Tj 7 Tc /F4 30 Tf (A) Tj ET", "/Matrix [1 0 0 1 0 100]");
  // The form inherits /F1 at 10 points and 2 Tc from the page. Its Matrix lifts it by 100 and the
  // page's cm moves it right by 50, so its first glyph starts near (50, 100).
  PageWalk walk = walkContent(*qpdf, "/F1 10 Tf 2 Tc q 1 0 0 1 50 0 cm /Inner Do Q BT (A) Tj ET", resources);
  ASSERT_EQ(walk.shows.size(), 3u);
  EXPECT_EQ(walk.shows[0].charSpacing, 2);
  EXPECT_EQ(walk.shows[0].fontSize, 10);
  ASSERT_TRUE(walk.shows[0].glyphs.has_value());
  EXPECT_NEAR(walk.shows[0].glyphs->at(0).quad[0].x, 50, 1e-9);
  EXPECT_NEAR(walk.shows[0].glyphs->at(0).quad[0].y, 100 - 2.07, 0.15);
  EXPECT_EQ(walk.shows[1].charSpacing, 7);
  EXPECT_EQ(walk.shows[1].fontSize, 30);
  EXPECT_EQ(walk.shows[2].charSpacing, 2);
  EXPECT_EQ(walk.shows[2].fontSize, 10);
  ASSERT_TRUE(walk.shows[2].glyphs.has_value());
  // The box width is the Helvetica A advance of 667 at 10 points, which is 6.67. Tc moves the pen
  // but does not widen the glyph's box.
  EXPECT_NEAR(walk.shows[2].glyphs->at(0).quad[1].x, 6.67, 1e-9);
}

TEST(ContentWalk, ImagesAreRecordedWithTheirMatrix) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle resources = producerResources(*qpdf);
  // The image is two by two, 8-bit gray, with four bytes of samples.
  QPDFObjectHandle image = qpdf->newStream(std::string(4, '\x80'));
  image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"/Width", "2"}, {"/Height", "2"}, {"/BitsPerComponent", "8"}, {"/ColorSpace", "/DeviceGray"}})
    image.getDict().replaceKey(key, QPDFObjectHandle::parse(value));
  resources.getKey("/XObject").replaceKey("/Im1", image);
  // The image drawn by the form gets the form's Matrix combined with its inner cm, so its ctm is
  // [20 0 0 20 5 5].
  addForm(*qpdf, resources, "/Holder", "q 10 0 0 10 0 0 cm /Im1 Do Q", "/Matrix [2 0 0 2 5 5]");
  PageWalk walk = walkContent(*qpdf,
                              "q 20 0 0 10 100 200 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q "
                              "q 50 0 0 40 10 10 cm /Im1 Do Q /Holder Do",
                              resources);
  ASSERT_EQ(walk.inlineImages.size(), 1u);
  const InlineImageRecord& inlineImage = walk.inlineImages[0];
  const auto& operations = walk.streams[0].plan.parsed.operations;
  EXPECT_EQ(operations[inlineImage.beginOperation].operatorWord, "BI");
  EXPECT_EQ(operations[inlineImage.endOperation].operatorWord, "EI");
  // An inline image covers the unit square mapped by the current matrix. With cm 20 0 0 10 100 200
  // that runs from (100, 200) to (120, 210).
  EXPECT_NEAR(inlineImage.quad[0].x, 100, 1e-9);
  EXPECT_NEAR(inlineImage.quad[0].y, 200, 1e-9);
  EXPECT_NEAR(inlineImage.quad[2].x, 120, 1e-9);
  EXPECT_NEAR(inlineImage.quad[2].y, 210, 1e-9);

  ASSERT_EQ(walk.imageDraws.size(), 2u);
  EXPECT_EQ(walk.imageDraws[0].name, "/Im1");
  EXPECT_EQ(walk.imageDraws[0].streamPlanIndex, 0u);
  EXPECT_EQ(operations[walk.imageDraws[0].operationIndex].operatorWord, "Do");
  // xObjectDict is the dictionary the image name was looked up in, so /Im1 must resolve in it to a
  // stream.
  EXPECT_TRUE(walk.imageDraws[0].xObjectDict.getKey("/Im1").isStream());
  EXPECT_EQ(walk.imageDraws[0].ctm, (Matrix{50, 0, 0, 40, 10, 10}));
  EXPECT_EQ(walk.imageDraws[1].streamPlanIndex, 1u);
  EXPECT_EQ(walk.imageDraws[1].ctm, (Matrix{20, 0, 0, 20, 5, 5}));
}

}  // namespace
}  // namespace corvex::engine::redaction
