// The Word export's layout rules on text pieces given directly: merging pieces into runs, list
// items, spaces between runs, paragraphs, annotation marking, and the names it writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert/docx/docx_assembly.h"
#include "core/convert/docx/docx_layout.h"
#include "core/convert/docx/docx_styles.h"
#include "core/util/utf8.h"

namespace corvex::convert::docx {
namespace {

std::u32string u32(std::string_view utf8) {
  const auto points = util::decodeUtf8(utf8);
  return {points.begin(), points.end()};
}

// Turns run and paragraph text back into UTF-8, so the expectations can be written as ordinary
// string literals.
std::string utf8(const std::u32string& text) { return util::encodeUtf8({text.begin(), text.end()}); }

// A piece of 12-point Helvetica whose characters are 6 points wide on average.
constexpr double SIZE = 12;
// Every piece is CHAR points wide per character, so the tests place the next piece from this
// figure. "exam" spans 4 × 6 = 24 points from x = 72, so text that touches it starts at x = 96.
constexpr double CHAR = 6;

// The page defaults to 1 and the real font to a subset-prefixed Helvetica. fontName stays the
// generic "sans-serif". Cases pass a different realFont to change weight or style, because bold
// and italic are read from the real name (see RunsCarryFontSizeWeightAndStyle).
TextItem piece(std::string_view text, double x, double y, int page = 1, std::string realFont = "ABCDEF+Helvetica") {
  TextItem item;
  item.text = u32(text);
  item.fontName = "sans-serif";
  item.realFontName = std::move(realFont);
  item.fontSize = SIZE;
  item.x = x;
  item.y = y;
  item.width = CHAR * static_cast<double>(item.text.size());
  item.pageIndex = page;
  return item;
}

// Takes the piece by value and returns the changed copy, so it can wrap a piece(...) call inside
// an initializer list.
TextItem endOfLine(TextItem item) {
  item.hasEOL = true;
  return item;
}

// The whole pipeline on pieces: merged, paragraphs, lists.
std::vector<ParagraphBlock> paragraphsOf(std::vector<TextItem> items, const std::vector<AnnotationItem>& annotations = {}) {
  // The order matters: pieces are merged first, annotations are matched against the merged pieces,
  // and only then are the pieces grouped into paragraphs. List detection runs last, on the
  // finished paragraphs.
  auto merged = mergeAdjacentTextItems(std::move(items));
  matchAnnotations(merged, annotations);
  auto paragraphs = assembleParagraphs(std::move(merged));
  detectLists(paragraphs);
  return paragraphs;
}

// Collects the runs exactly as buildRunsForParagraph emits them, including the separate " " runs
// it inserts between pieces. That lets the cases check where spaces appear and where they do not.
std::vector<std::string> runTexts(const ParagraphBlock& paragraph) {
  std::vector<std::string> texts;
  for (const Run& run : buildRunsForParagraph(paragraph)) texts.push_back(utf8(run.text));
  return texts;
}

// A marker followed by white space turns the paragraph into a list item and drops out of its runs.
// A marker with no following space, two letters, or a number without a stop leaves an ordinary
// paragraph that keeps its full text.
TEST(DocxLists, MarkersMakeListItemsThatHoldOnlyTheirText) {
  struct Case {
    const char* name;
    std::vector<TextItem> pieces;
    ParagraphType type;
    std::vector<std::string> runs;
  };
  const std::vector<Case> cases{
      {"digit and full stop", {piece("1. word", 72, 100)}, ParagraphType::numberedItem, {"word"}},
      {"hyphen", {piece("- word", 72, 100)}, ParagraphType::bulletItem, {"word"}},
      {"capital I and parenthesis", {piece("I) word", 72, 100)}, ParagraphType::numberedItem, {"word"}},
      {"roman numeral", {piece("iv. word", 72, 100)}, ParagraphType::numberedItem, {"word"}},
      {"one letter", {piece("b) word", 72, 100)}, ParagraphType::numberedItem, {"word"}},
      {"several digits", {piece("12. word", 72, 100)}, ParagraphType::numberedItem, {"word"}},
      {"bullet sign", {piece("\u2022 word", 72, 100)}, ParagraphType::bulletItem, {"word"}},
      {"en dash", {piece("\u2013 word", 72, 100)}, ParagraphType::bulletItem, {"word"}},
      {"an office suite's Symbol bullet", {piece("\uF0B7", 72, 100), piece("word", 90, 100)}, ParagraphType::bulletItem, {"word"}},
      {"leading spaces", {piece("   1. word", 72, 100)}, ParagraphType::numberedItem, {"word"}},
      {"marker in its own piece", {piece("1.", 72, 100), piece("word", 72 + 2 * CHAR + 4, 100)}, ParagraphType::numberedItem, {"word"}},
      {"marker and a space in one piece", {piece("- ", 72, 100), piece("word", 72 + 2 * CHAR, 100)}, ParagraphType::bulletItem, {"word"}},
      {"no white space after the marker", {piece("1.word", 72, 100)}, ParagraphType::paragraph, {"1.word"}},
      {"hyphenated word", {piece("-word", 72, 100)}, ParagraphType::paragraph, {"-word"}},
      {"two letters", {piece("ab. word", 72, 100)}, ParagraphType::paragraph, {"ab. word"}},
      {"number without a stop", {piece("2024 was", 72, 100)}, ParagraphType::paragraph, {"2024 was"}},
  };
  // Every case here must give exactly one paragraph, so any difference shows up only in the
  // paragraph type and its runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto paragraphs = paragraphsOf(c.pieces);
    ASSERT_EQ(paragraphs.size(), 1u);
    EXPECT_EQ(paragraphs[0].type, c.type);
    EXPECT_EQ(runTexts(paragraphs[0]), c.runs);
  }
}

// Only the gap between "exam" and "ple" changes. These cases fix where the thresholds lie: a gap
// of 1.2 points merges the pieces, 3 points gives a separate run with no space, and 4.2 points
// gives a space run.
TEST(DocxMerging, CloseFragmentsJoinAndWiderGapsGiveASpaceRun) {
  struct Case {
    const char* name;
    double gapInCharacters;
    std::vector<std::string> runs;
  };
  const std::vector<Case> cases{
      {"0.2 character widths apart", 0.2, {"example"}},
      {"touching", 0, {"example"}},
      {"0.7 character widths apart", 0.7, {"exam", " ", "ple"}},
      {"0.5 character widths apart: its own run, no space", 0.5, {"exam", "ple"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "ple" starts at the end of "exam" (x = 96) plus the gap. For the 0.7 case that is 96 + 4.2 =
    // 100.2.
    const auto paragraphs = paragraphsOf({piece("exam", 72, 100), piece("ple", 72 + 4 * CHAR + c.gapInCharacters * CHAR, 100)});
    ASSERT_EQ(paragraphs.size(), 1u);
    EXPECT_EQ(runTexts(paragraphs[0]), c.runs);
  }
}

// Each case differs from a mergeable pair in one respect: the baseline is 4 points lower, the
// first piece has a line end, the real font differs, the size differs, or the second piece
// overlaps by 1 point. Each of these must keep the two pieces apart.
TEST(DocxMerging, PiecesStaySeparateAcrossLinesStylesAndLineEnds) {
  struct Case {
    const char* name;
    TextItem first;
    TextItem second;
  };
  // The x at which "ple" exactly touches the end of "exam".
  const double next = 72 + 4 * CHAR;
  TextItem larger = piece("ple", next, 100);
  larger.fontSize = 14;
  const std::vector<Case> cases{
      {"another line", piece("exam", 72, 100), piece("ple", next, 104)},
      {"line end", endOfLine(piece("exam", 72, 100)), piece("ple", next, 100)},
      {"bold font", piece("exam", 72, 100), piece("ple", next, 100, 1, "ABCDEF+Helvetica-Bold")},
      {"larger size", piece("exam", 72, 100), larger},
      {"overlapping", piece("exam", 72, 100), piece("ple", next - 1, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeAdjacentTextItems({c.first, c.second}).size(), 2u);
  }
  // A 1-point baseline difference still merges, unlike the 4 points in "another line". The merged
  // piece spans both widths (7 × 6 = 42) and takes its line end from the later piece.
  const auto merged = mergeAdjacentTextItems({piece("exam", 72, 100), endOfLine(piece("ple", next, 101))});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(utf8(merged[0].text), "example");
  EXPECT_DOUBLE_EQ(merged[0].width, 7 * CHAR);
  EXPECT_TRUE(merged[0].hasEOL);
}

// Across a line end, a space run is added after a word but not after a trailing hyphen or em dash.
// Within one line, a hyphen 4 points away joins its word without a space, while 6 points away gets
// a space run. Text that already ends in a space gets no extra space run.
TEST(DocxRuns, SpacesBetweenLinesAndAroundHyphens) {
  struct Case {
    const char* name;
    std::vector<TextItem> pieces;
    std::vector<std::string> runs;
  };
  // One line down at 1.2 times the font size: 100 + 14.4 = 114.4.
  const double lineTwo = 100 + 1.2 * SIZE;
  const std::vector<Case> cases{
      {"a line ending co- joins operate", {endOfLine(piece("co-", 72, 100)), piece("operate", 72, lineTwo)}, {"co-", "operate"}},
      {"a line ending with an em dash", {endOfLine(piece("so\u2014", 72, 100)), piece("then", 72, lineTwo)}, {"so\u2014", "then"}},
      {"a new line after a word", {endOfLine(piece("first", 72, 100)), piece("second", 72, lineTwo)}, {"first", " ", "second"}},
      {"a new line told only by the line end", {endOfLine(piece("first", 72, 100)), piece("second", 200, 100.5)}, {"first", " ", "second"}},
      {"a hyphen a little apart", {piece("well", 72, 100), piece("-", 72 + 4 * CHAR + 4, 100)}, {"well", "-"}},
      {"a hyphen far apart", {piece("well", 72, 100), piece("-", 72 + 4 * CHAR + 6, 100)}, {"well", " ", "-"}},
      {"a word after its own space", {piece("one ", 72, 100), piece("two", 72 + 4 * CHAR + 4, 100)}, {"one ", "two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto paragraphs = paragraphsOf(c.pieces);
    ASSERT_EQ(paragraphs.size(), 1u);
    EXPECT_EQ(runTexts(paragraphs[0]), c.runs);
  }
}

// When the font changes between words, a space run is added even if the words touch or overlap by
// 0.3 points. Only a 3-point overlap removes the space. A same-font pair that touches merges
// instead (see CloseFragmentsJoin...).
TEST(DocxRuns, AChangeOfFontBetweenWordsGetsASpaceUnlessTheyOverlap) {
  const double next = 72 + 4 * CHAR;
  // The Oblique real font gives "Value" a different style from "Name", so the two pieces never
  // merge and the space rule for a font change is what decides the result.
  auto runsFor = [&](double gap) {
    const auto paragraphs = paragraphsOf({piece("Name", 72, 100), piece("Value", next + gap, 100, 1, "ABCDEF+Helvetica-Oblique")});
    return runTexts(paragraphs.at(0));
  };
  EXPECT_EQ(runsFor(0), (std::vector<std::string>{"Name", " ", "Value"}));
  EXPECT_EQ(runsFor(-0.05 * CHAR), (std::vector<std::string>{"Name", " ", "Value"}));
  EXPECT_EQ(runsFor(-0.5 * CHAR), (std::vector<std::string>{"Name", "Value"}));
}

// The family comes from fontName ("serif"), not from the real font name. Bold and italic both come
// from "BoldItalic" in the real name. The size is stored in half points: 13.3 × 2 = 26.6, which is
// expected as 27.
TEST(DocxRuns, RunsCarryFontSizeWeightAndStyle) {
  TextItem heading = piece("Title", 72, 100, 1, "ABCDEF+TimesNewRomanPS-BoldItalicMT");
  heading.fontName = "serif";
  heading.fontSize = 13.3;
  const auto runs = buildRunsForParagraph(paragraphsOf({heading}).at(0));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].font, "serif");
  EXPECT_EQ(runs[0].halfPoints, 27);
  EXPECT_TRUE(runs[0].bold);
  EXPECT_TRUE(runs[0].italic);
  EXPECT_EQ(runs[0].color, "000000");
}

// The first line ends at y = 100 with a line end. The next line is 14.4 points lower. A drop of
// one and a half lines (21.6) stays in the same paragraph, but two lines (28.8) starts a new one.
// The same split appears for a size rise of 2.5 points but not 1.5, and for a bold line, a new
// page or a list marker.
TEST(DocxParagraphs, NewParagraphsAtGapsSizesBoldAndPages) {
  struct Case {
    const char* name;
    TextItem second;
    size_t paragraphs;
  };
  TextItem larger = piece("next", 72, 100 + 1.2 * SIZE);
  larger.fontSize = SIZE + 2.5;
  TextItem slightlyLarger = piece("next", 72, 100 + 1.2 * SIZE);
  slightlyLarger.fontSize = SIZE + 1.5;
  const std::vector<Case> cases{
      {"the next line", piece("next", 72, 100 + 1.2 * SIZE), 1},
      {"one and a half lines down", piece("next", 72, 100 + 1.5 * 1.2 * SIZE), 1},
      {"two lines down", piece("next", 72, 100 + 2 * 1.2 * SIZE), 2},
      {"2.5 points larger", larger, 2},
      {"1.5 points larger", slightlyLarger, 1},
      {"a bold line", piece("next", 72, 100 + 1.2 * SIZE, 1, "ABCDEF+Helvetica-Bold"), 2},
      {"the next page", piece("next", 72, 100 + 1.2 * SIZE, 2), 2},
      {"a list item right under", piece("2. next", 72, 100 + 1.2 * SIZE), 2},
      {"a bullet alone in its piece right under", piece("\u2022", 72, 100 + 1.2 * SIZE), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same first line, so only the second piece decides whether a second
    // paragraph appears.
    EXPECT_EQ(paragraphsOf({endOfLine(piece("first", 72, 100)), c.second}).size(), c.paragraphs);
  }
}

// Bold text that starts in the middle of a line, here at x = 102 between "some" and "words", does
// not split the paragraph. Only a bold line does (see NewParagraphsAtGaps...).
TEST(DocxParagraphs, BoldWordsInsideALineStayInTheirParagraph) {
  const auto paragraphs = paragraphsOf({piece("some", 72, 100), piece("bold", 72 + 5 * CHAR, 100, 1, "ABCDEF+Helvetica-Bold"),
                                        endOfLine(piece("words", 72 + 10 * CHAR, 100)), piece("go on", 72, 100 + 1.2 * SIZE)});
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0].type, ParagraphType::paragraph);
}

TEST(DocxParagraphs, ReadingOrderGoesDownThenAcrossOneLine) {
  // Pieces of one line whose baselines differ by up to 3 points read from left to right.
  const auto paragraphs = paragraphsOf({piece("world", 200, 102), piece("below", 72, 120), piece("hello", 72, 100)});
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(utf8(paragraphs[0].text), "hello world below");
}

// The rectangle spans x 70–110 and y 90–103. It covers "marked" (x 72–108, baseline 100) but not
// "plain" at x = 130. The paragraph therefore yields three runs: "marked", a space and "plain".
// Only the first run may carry a mark.
TEST(DocxAnnotations, MarkingAnnotationsMarkTheRunsTheyCover) {
  struct Case {
    const char* name;
    AnnotationItem annotation;
    std::string highlight;
    bool underline;
    bool strike;
  };
  const AnnotationItem around{.subtype = "Highlight", .x1 = 70, .y1 = 90, .x2 = 110, .y2 = 103, .url = {}, .color = {}, .pageIndex = 1};
  // Copies the base rectangle and changes only the subtype and colour, so each case keeps the same
  // geometry.
  auto with = [&around](std::string subtype, std::optional<std::string> color) {
    AnnotationItem annotation = around;
    annotation.subtype = std::move(subtype);
    annotation.color = std::move(color);
    return annotation;
  };
  // The left and lower edges sit exactly on the piece's origin (72, 100), and the piece must still
  // count as covered.
  AnnotationItem edge = with("Underline", std::nullopt);
  edge.x1 = 72;
  edge.y2 = 100;
  AnnotationItem otherPage = with("Highlight", "rgb(255, 255, 0)");
  otherPage.pageIndex = 2;
  const std::vector<Case> cases{
      {"yellow highlight", with("Highlight", "rgb(255, 255, 0)"), "yellow", false, false},
      {"blue highlight", with("Highlight", "rgb(0, 0, 255)"), "blue", false, false},
      {"highlight without colour", with("Highlight", std::nullopt), "yellow", false, false},
      {"underline", with("Underline", "rgb(0, 0, 0)"), "", true, false},
      {"strike-out", with("StrikeOut", "rgb(255, 0, 0)"), "", false, true},
      {"underline touching the origin with its edges", edge, "", true, false},
      {"link", with("Link", std::nullopt), "", false, false},
      {"highlight on another page", otherPage, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto paragraphs = paragraphsOf({piece("marked", 72, 100), piece("plain", 130, 100)}, {c.annotation});
    const auto runs = buildRunsForParagraph(paragraphs.at(0));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].highlight, c.highlight);
    EXPECT_EQ(runs[0].underline, c.underline);
    EXPECT_EQ(runs[0].strike, c.strike);
    // The space run and "plain" lie outside the rectangle and must carry no mark in any case.
    for (size_t i : {1u, 2u}) EXPECT_TRUE(runs[i].highlight.empty() && !runs[i].underline && !runs[i].strike);
  }
}

// A subset prefix and the "PS"/"MT" parts are dropped from the family. "Bold" and "Demi" mean
// bold; "Italic", "Oblique" and "It" mean italic. A name with no such part, like CMBX10, keeps no
// weight or style. Generic names map as shown, and unknown or empty names fall back to Calibri.
TEST(DocxStyles, FontNamesGiveFamiliesWeightsAndStyles) {
  struct Case {
    const char* name;
    std::string family;
    bool bold;
    bool italic;
  };
  const std::vector<Case> cases{
      {"ABCDEF+TimesNewRomanPS-BoldMT", "Times New Roman", true, false},
      {"TimesNewRomanPS-ItalicMT", "Times New Roman", false, true},
      {"ArialMT", "Arial", false, false},
      {"Arial-BoldMT", "Arial", true, false},
      {"XYZABC+Helvetica", "Helvetica", false, false},
      {"Helvetica-Oblique", "Helvetica", false, true},
      {"Garamond-Demi", "Garamond", true, false},
      {"MyriadPro-It", "MyriadPro", false, true},
      {"CMBX10", "CMBX10", false, false},
      {"sans-serif", "sans", false, false},
      {"serif", "serif", false, false},
      {"monospace", "monospace", false, false},
      {"unknown", "Calibri", false, false},
      {"", "Calibri", false, false},
      // Six random capitals of a subset prefix say nothing about weight or style.
      {"BDITAB+Courier", "Courier", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fontFamilyFor(c.name), c.family);
    EXPECT_EQ(weightAndStyleOf(c.name).bold, c.bold);
    EXPECT_EQ(weightAndStyleOf(c.name).italic, c.italic);
  }
}

// Colours may be written as rgb(), or as hex with or without "#". Near-primary and grey colours
// get the matching Word name. A colour matching none of them, an hsl() value or an empty string
// falls back to "yellow".
TEST(DocxStyles, ColoursGiveWordHighlightNames) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"rgb(255, 255, 0)", "yellow"},
      {"rgb(255, 0, 0)", "red"},
      {"rgb(0, 255, 0)", "green"},
      {"rgb(0, 0, 255)", "blue"},
      {"rgb(230, 180, 40)", "darkYellow"},
      {"rgb(255, 120, 255)", "magenta"},
      {"rgb(0, 200, 255)", "cyan"},
      {"rgb(200, 200, 200)", "lightGray"},
      {"rgb(20, 20, 20)", "darkGray"},
      {"#00FF00", "green"},
      {"0000ff", "blue"},
      {"rgb(120, 60, 180)", "yellow"},
      {"hsl(0, 100%, 50%)", "yellow"},
      {"", "yellow"},
  };
  for (const auto& [color, name] : cases) EXPECT_EQ(highlightNameFor(color), name) << color;
}

// Points are scaled by 4/3 (300 pt becomes 400 px). A picture wider than 624 px (468 pt) is shrunk
// to 624 px keeping its aspect, so 800 × 400 becomes 624 × 312. Results are rounded: 10.2 pt gives
// 13.6, which becomes 14, and 0.3 pt gives 0.4, which becomes 0.
TEST(DocxImages, PointsBecomePixelsNoWiderThanTheTextWidth) {
  struct Case {
    double width, height;
    int pixelWidth, pixelHeight;
  };
  for (const auto& c : std::vector<Case>{{800, 400, 624, 312}, {300, 150, 400, 200}, {468, 100, 624, 133}, {10.2, 0.3, 14, 0}}) {
    const PixelSize size = imagePixelSize(c.width, c.height);
    EXPECT_EQ(size.width, c.pixelWidth) << c.width;
    EXPECT_EQ(size.height, c.pixelHeight) << c.height;
  }
}

TEST(DocxAssembly, PicturesSitBetweenParagraphsAndPagesBeginWithABreak) {
  // "above" (y = 100) and "below" (y = 400) are on page 1 and "third" is on page 3. The PNG at y =
  // 200 must land between the two page-1 paragraphs.
  auto paragraphs = paragraphsOf({endOfLine(piece("above", 72, 100)), endOfLine(piece("below", 72, 400)), piece("third", 72, 100, 3)});
  std::vector<ImageItem> images{
      {.blob = {1, 2, 3}, .format = ImageFormat::png, .x = 72, .y = 200, .width = 300, .height = 150, .pageIndex = 1},
      {.blob = {4}, .format = ImageFormat::jpeg, .x = 72, .y = 50, .width = 0.1, .height = 0.1, .pageIndex = 1},
  };
  std::vector<std::string> warnings;
  // The 4 is the page count. Pages 2, 3 and 4 each start with a break, which gives one break
  // before "third" for the empty page 2, another for page 3, and a final break for page 4.
  const auto document = assembleDocument(paragraphs, std::move(images), 4, warnings);
  std::vector<std::string> kinds;
  for (const auto& paragraph : document.paragraphs) {
    // A text paragraph is named by its first run; the remaining variants are named by their kind.
    if (const auto* text = std::get_if<TextParagraph>(&paragraph)) kinds.push_back(utf8(text->runs.at(0).text));
    if (const auto* picture = std::get_if<PictureParagraph>(&paragraph))
      kinds.push_back("picture " + std::to_string(picture->widthPixels) + "x" + std::to_string(picture->heightPixels));
    if (std::holds_alternative<PageBreakParagraph>(paragraph)) kinds.push_back("break");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"above", "picture 400x200", "below", "break", "break", "third", "break"}));
  EXPECT_EQ(document.images, 1);
  // The 0.1 × 0.1 point JPEG cannot be added. It leaves this warning, and the image count drops to
  // 1.
  EXPECT_EQ(warnings, (std::vector<std::string>{"Failed to add image to DOCX"}));
}

}  // namespace
}  // namespace corvex::convert::docx
