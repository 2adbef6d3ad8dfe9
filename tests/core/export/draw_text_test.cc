/*
 * Exercises the drawing of text boxes and tables during export by exporting onto small fixture
 * PDFs and reading the result back in several ways. `exportWith` runs each request through
 * `exportDocument` with the embedded fonts and expects a clean qpdf check. The tests then inspect
 * the output through rendered text items, the decoded content stream, pdftotext, mutool, pdffonts
 * and rasterised pixels. `LineLayouts` repeats the export's font choice and line layout in a
 * separate empty document, so that tests can predict where each run's ink should land.
 */
#include "core/export/draw_text.h"

#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/export/export_document.h"
#include "core/export/text_fonts.h"
#include "core/export/text_layout.h"
#include "core/render/render_document.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using corvex::testing::buildPdf;
using corvex::testing::extractTextWith;
using corvex::testing::FixtureDocument;
using corvex::testing::runQpdfCheck;

// Page size in points; `userPoint` flips and rotates against these, so it assumes the fixture's
// pages are 612 × 792.
constexpr double PAGE_WIDTH = 612;
constexpr double PAGE_HEIGHT = 792;

// Only the exported bytes and warnings of the result, moved out so tests can keep them after the
// call.
struct Exported {
  std::vector<uint8_t> pdf;
  std::vector<std::string> warnings;
};

// The default fixture is one blank page, and an empty page order becomes page 1, which is the page
// the annotations below are keyed to. The qpdf check must return 0, but EXPECT keeps the test
// going and prints the checker's output.
Exported exportWith(ExportRequest request, const FixtureDocument& document = {.pages = {{}}}) {
  if (request.pageOrder.empty()) request.pageOrder = {1};
  auto result = exportDocument(buildPdf(document), request, {.fontFiles = fontFilesFromStore(assets::embeddedStore())});
  std::string check;
  EXPECT_EQ(runQpdfCheck(result.pdf, &check), 0) << check;
  return {std::move(result.pdf), std::move(result.warnings)};
}

// A 300 × 30 base-unit box at 20 points. Every box gets the same id, including several boxes on
// one page.
TextBox textBox(std::string text, double x, double y) {
  return {.id = "element_1", .box = {.x = x, .y = y, .width = 300, .height = 30}, .text = std::move(text), .fontSize = 20};
}

ExportRequest withTextBoxes(std::vector<TextBox> boxes) {
  ExportRequest request;
  // Keyed by page number 1, matching the default page order.
  request.elements.annotations[1] = std::move(boxes);
  return request;
}

// Zero-based page index into the rendered document's text layer.
std::vector<render::TextItem> textItems(const std::vector<uint8_t>& pdf, std::size_t page = 0) {
  return render::openRenderDocument(pdf)->pageTextContent(page).items;
}

// Returns the first match in the text layer's order. Throwing rather than returning lets a test
// prove that some text was never drawn (see the table test).
const render::TextItem& itemStartingWith(const std::vector<render::TextItem>& items, const std::string& text) {
  for (const auto& item : items)
    if (item.str.starts_with(text)) return item;
  throw std::runtime_error("no text item starts with " + text);
}

// Decodes the page's content stream through qpdf so tests can search for operators such as `w`,
// `m`, `l`, `S`, `RG` and `re` as written.
std::string pageContents(const std::vector<uint8_t>& pdf, std::size_t page = 0) {
  QPDF qpdf;
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  Pl_Buffer buffer("contents");
  QPDFPageDocumentHelper(qpdf).getAllPages().at(page).pipeContents(&buffer);
  auto bytes = buffer.getBufferSharedPointer();
  return {reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()};
}

// A display-frame point (base units) in user space of a 612 × 792 page shown at `rotation`,
// undistorted (3/4 point per base unit).
std::pair<double, double> userPoint(int rotation, double d, double e) {
  // Example at rotation 0: (101, 106) maps to (75.75, 792 − 79.5 = 712.5). At 90 the same point
  // maps to (79.5, 75.75), with no flip.
  const double k = 0.75;
  switch (rotation) {
    case 90:
      return {e * k, d * k};
    case 180:
      return {PAGE_WIDTH - d * k, e * k};
    case 270:
      return {PAGE_WIDTH - e * k, PAGE_HEIGHT - d * k};
    default:
      return {d * k, PAGE_HEIGHT - e * k};
  }
}

// Helvetica is Liberation Sans (ascent 1854, descent 434 of 2048). At 20 points and zoom 1 the view
// shows 26.67-pixel text: ascent 24 and descent 6 whole pixels, a 32-pixel line, so the baseline
// lies 1 (half-leading) + 24 below the content top, and the border adds 1: 26 pixels. At zoom 2
// (53.33 pixels: ascent 48, descent 11, line 64) it lies floor(2.5 + 48) + 1 = 51 pixels down.
constexpr double BASELINE_AT_ZOOM_1 = 26;
// The text starts inside the view's 1-pixel border: 1 base unit at zoom 1, 1/2 at zoom 2.
constexpr double BORDER_AT_ZOOM_1 = 1;

// 80/3 pixels is 20 points at zoom 1, 160/3 is the same size at zoom 2, and 16 pixels is 12
// points. Each computed baseline must equal the whole-pixel value a browser gives.
TEST(DrawTextBoxes, FirstBaselineLiesWhereTheWebViewPutsIt) {
  QPDF pdf;
  pdf.emptyPDF();
  std::vector<std::string> warnings;
  // A fresh empty PDF is enough to load fonts. Any warnings go to the local vector and are not
  // checked.
  DocumentFonts fonts(pdf, fontFilesFromStore(assets::embeddedStore()), warnings);
  // Measured in Chromium and WebKitGTK 6.0: the baseline of the first line of a div with
  // line-height 1.2 in these files, below the div's top (whole pixels). Lato and EB Garamond ask
  // for their typographic metrics (USE_TYPO_METRICS), Liberation Sans and Open Sans have theirs
  // in hhea.
  const struct {
    const char* file;
    double pixels;
    double baseline;
  } cases[] = {
      {"/fonts/helvetica/regular.ttf", 80.0 / 3, 25}, {"/fonts/helvetica/regular.ttf", 160.0 / 3, 50},
      {"/fonts/helvetica/regular.ttf", 16, 15},       {"/fonts/lato/regular.ttf", 80.0 / 3, 24},
      {"/fonts/lato/regular.ttf", 160.0 / 3, 48},     {"/fonts/lato/regular.ttf", 16, 14},
      {"/fonts/opensans/regular.ttf", 80.0 / 3, 26},  {"/fonts/opensans/regular.ttf", 160.0 / 3, 52},
      {"/fonts/opensans/regular.ttf", 16, 15},        {"/fonts/garamond/regular.ttf", 80.0 / 3, 21},
      {"/fonts/garamond/regular.ttf", 160.0 / 3, 43}, {"/fonts/garamond/regular.ttf", 16, 12},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(firstBaselineInPixels(*fonts.load(c.file), c.pixels), c.baseline) << c.file << " " << c.pixels;
}

// `own` is the page's rotation, `user` the rotation the request adds, and `total` their sum modulo
// 360, which `userPoint` needs (270 + 270 gives 180). `dirX`/`dirY` give the expected baseline
// direction in user space.
TEST(DrawTextBoxes, LandWhereTheDisplayFrameSaysOnEveryRotation) {
  struct Case {
    int own;
    int user;
    int total;
    double dirX, dirY;
  };
  const Case cases[] = {{0, 0, 0, 1, 0}, {90, 0, 90, 0, 1}, {0, 90, 90, 0, 1}, {270, 270, 180, -1, 0}, {180, 90, 270, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("own " + std::to_string(c.own) + " user " + std::to_string(c.user));
    auto request = withTextBoxes({textBox("Hi\nthere", 100, 80)});
    request.pageRotations[1] = c.user;
    const auto out = exportWith(request, {.pages = {{.rotate = c.own}}});
    const auto items = textItems(out.pdf);
    const auto& first = itemStartingWith(items, "Hi");
    const auto& second = itemStartingWith(items, "there");
    // At total 0 the first baseline starts at (101 × 0.75, 792 − 106 × 0.75) = (75.75, 712.5).
    const auto [x, y] = userPoint(c.total, 100 + BORDER_AT_ZOOM_1, 80 + BASELINE_AT_ZOOM_1);
    EXPECT_NEAR(first.transform[4], x, 0.01);
    EXPECT_NEAR(first.transform[5], y, 0.01);
    // The transform's first column divided by the text height is the unit direction of the
    // baseline, so (0, 1) means text running up the user-space page.
    EXPECT_NEAR(first.transform[0] / first.height, c.dirX, 1e-6);
    EXPECT_NEAR(first.transform[1] / first.height, c.dirY, 1e-6);
    // Height 20 shows the 20-point size survives every rotation unscaled.
    EXPECT_NEAR(first.height, 20, 0.01);
    // The second line is 1.2 × 20 points lower on the displayed page.
    const auto [x2, y2] = userPoint(c.total, 100 + BORDER_AT_ZOOM_1, 80 + BASELINE_AT_ZOOM_1 + 24 / 0.75);
    EXPECT_NEAR(second.transform[4], x2, 0.01);
    EXPECT_NEAR(second.transform[5], y2, 0.01);
  }
}

// `visualLines` replaces wrapping with the view's own line breaks and line pitch. At zoom 2 the
// pixel offsets halve.
TEST(DrawTextBoxes, UseTheViewsLinesAndZoomAndWrapOtherwise) {
  auto viewed = textBox("one two three", 100, 80);
  viewed.visualLines = VisualLines{.lines = {"one two ", "three"}, .lineHeight = 40};
  auto request = withTextBoxes({viewed});
  request.currentZoom = 2;
  auto items = textItems(exportWith(request).pdf);
  const auto& second = itemStartingWith(items, "three");
  // Zoom 2: the baseline lies 51 / 2 base units below the top; the view's lines are 40 apart.
  const auto [x, y] = userPoint(0, 100 + BORDER_AT_ZOOM_1 / 2, 80 + 51.0 / 2 + 40);
  EXPECT_NEAR(second.transform[4], x, 0.01);
  EXPECT_NEAR(second.transform[5], y, 0.01);
  // The view's trailing space does not reach the drawn item.
  EXPECT_EQ(itemStartingWith(items, "one").str, "one two");

  // Without the view's lines the text wraps inside the box: "three" does not fit after "one two".
  auto narrow = textBox("one two three", 100, 80);
  // 110 base units is too narrow for "one two three", so the layout wraps.
  narrow.box.width = 110;
  items = textItems(exportWith(withTextBoxes({narrow})).pdf);
  const auto& wrapped = itemStartingWith(items, "three");
  // The wrapped line is one 1.2 × 20-point line (32 base units) below the first; only y is
  // compared.
  EXPECT_NEAR(wrapped.transform[5], userPoint(0, 100, 80 + BASELINE_AT_ZOOM_1 + 32).second, 0.01);
}

TEST(DrawTextBoxes, UnderlineEachLineForItsOwnWidth) {
  auto box = textBox("Hi\nthere", 100, 80);
  box.underline = true;
  box.color = "#ff0000";
  const auto out = exportWith(withTextBoxes({box}));
  const auto items = textItems(out.pdf);
  const auto contents = pageContents(out.pdf);
  // Captures stroke width, start point and end point of each `m … l S` segment in the content
  // stream.
  const std::regex line(R"(([\d.]+) w\n([\d.-]+) ([\d.-]+) m ([\d.-]+) ([\d.-]+) l S)");
  std::vector<std::smatch> underlines;
  for (auto it = std::sregex_iterator(contents.begin(), contents.end(), line); it != std::sregex_iterator(); ++it)
    underlines.push_back(*it);
  // Content-stream order is drawing order, so the first match belongs to "Hi" and the second to
  // "there".
  ASSERT_EQ(underlines.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& item = itemStartingWith(items, i == 0 ? "Hi" : "there");
    const auto& u = underlines[i];
    EXPECT_DOUBLE_EQ(std::stod(u[1]), 1);                             // 0.05 × 20
    EXPECT_NEAR(std::stod(u[3]), item.transform[5] - 2, 0.01);        // 0.1 × 20 below the baseline
    EXPECT_NEAR(std::stod(u[2]), item.transform[4], 0.01);            // from the line's start
    EXPECT_NEAR(std::stod(u[4]) - std::stod(u[2]), item.width, 0.5);  // for the line's width
    // Comparing the captured strings exactly proves the underline is horizontal.
    EXPECT_EQ(u[3], u[5]);
  }
  // The red text colour is also the underline's stroke colour.
  EXPECT_NE(contents.find("1 0 0 RG"), std::string::npos);
}

// On an unrotated page a baseline direction of (0, −1) points down, so a box rotation of 90 turns
// the text clockwise as displayed.
TEST(DrawTextBoxes, RotatedBoxTurnsItsTextClockwise) {
  auto box = textBox("Turned", 200, 200);
  box.rotation = 90;
  const auto items = textItems(exportWith(withTextBoxes({box})).pdf);
  const auto& item = itemStartingWith(items, "Turned");
  EXPECT_NEAR(item.transform[0] / item.height, 0, 1e-6);
  EXPECT_NEAR(item.transform[1] / item.height, -1, 1e-6);
  // Turned 90° clockwise about c = (A.x + width / 2, A.y − line height / 2 + height above the
  // baseline), A being the unturned anchor; Liberation Sans rises 1854/2048 of the size.
  const auto [ax, ay] = userPoint(0, 200 + BORDER_AT_ZOOM_1, 200 + BASELINE_AT_ZOOM_1);
  const double cx = ax + item.width / 2;
  const double cy = ay - 24.0 / 2 + 1854.0 / 2048 * 20;
  // A clockwise quarter turn about c in y-up space sends (x, y) to (cx + (y − cy), cy − (x − cx)).
  // Here A is (150.75, 622.5) and cy is 622.5 − 12 + 18.1.
  EXPECT_NEAR(item.transform[4], cx + (ay - cy), 0.3);
  EXPECT_NEAR(item.transform[5], cy - (ax - cx), 0.3);
}

// Ten scripts, one box each, stacked 80 base units apart. The export must need no font fallback,
// and pdftotext must return each string as typed.
TEST(DrawTextBoxes, ExtractAsWrittenInEveryScript) {
  const std::vector<std::string> texts = {"Hello, World", "你好世界",  "こんにちは世界", "안녕하세요", "مرحبا بالعالم",
                                          "السلام عليكم", "שלום עולם", "नमस्ते दुनिया",     "สวัสดีชาวโลก", "Καλημέρα κόσμε"};
  std::vector<TextBox> boxes;
  for (std::size_t i = 0; i < texts.size(); ++i) boxes.push_back(textBox(texts[i], 60, 60 + 80.0 * static_cast<double>(i)));
  const auto out = exportWith(withTextBoxes(boxes));
  EXPECT_TRUE(out.warnings.empty());
  const auto extracted = extractTextWith("pdftotext", out.pdf);
  for (const auto& text : texts) EXPECT_NE(extracted.find(text), std::string::npos) << text << "\nin\n" << extracted;
}

// Splits on '\n' and keeps empty lines: "a\n" gives {"a", ""} and "" gives {""}.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Pixels that are not white inside a rectangle of the page given in points from its top left.
int inkIn(const render::RgbaRaster& raster, double scale, double left, double top, double right, double bottom) {
  int ink = 0;
  for (int y = static_cast<int>(top * scale); y < static_cast<int>(bottom * scale) && y < raster.height; ++y) {
    for (int x = static_cast<int>(left * scale); x < static_cast<int>(right * scale) && x < raster.width; ++x) {
      const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.width) + static_cast<std::size_t>(x)) * 4;
      if (raster.rgba[at] < 160 || raster.rgba[at + 1] < 160 || raster.rgba[at + 2] < 160) ++ink;
    }
  }
  return ink;
}

// Repeats the export's font choice and line layout in its own empty document, so tests can predict
// run widths and baselines.
struct LineLayouts {
  QPDF pdf;
  std::vector<std::string> warnings;
  DocumentFonts fonts;
  TextFonts textFonts;
  // Members are built in declaration order: `pdf` and `warnings` exist before `fonts`, and the
  // comma expression empties `pdf` before `fonts` receives it. `textFonts` needs `fonts` built
  // first.
  LineLayouts(const TextBox& box)
      : fonts((pdf.emptyPDF(), pdf), fontFilesFromStore(assets::embeddedStore()), warnings),
        textFonts(fonts, box.text, box.fontFamily, box.fontWeight, box.fontStyle) {}
  LaidOutLine operator()(const std::string& line) {
    // The layout asks `textFonts` for the font of each character, which is how mixed-script lines
    // split into runs.
    return layOutLine(line, [this](char32_t c) -> EmbeddedFont& { return textFonts.fontFor(c); });
  }
  // The box's first baseline below the page top, in points (zoom 1, undistorted page).
  double firstBaseline(const TextBox& box) {
    const auto& display = displayFontFor(fonts, box.fontFamily, box.fontWeight, box.fontStyle);
    // Points × 4/3 gives pixels at zoom 1, and +1 is the border. For Helvetica at 20 points and y
    // = 100, this gives (100 + 25 + 1) × 0.75 = 94.5 points.
    return (box.box.y + firstBaselineInPixels(display, box.fontSize * 4 / 3) + 1) * 0.75;
  }
};

// pdftotext marks right-to-left stretches with embedding controls (U+202A…U+202E, U+2066…U+2069,
// U+200E, U+200F); the text is what lies between them.
std::string withoutBidiControls(std::string text) {
  // `std::regex` matches bytes here, so each control is matched by its UTF-8 byte sequence.
  static const std::regex CONTROLS("\xE2\x80[\x8E\x8F\xAA-\xAE]|\xE2\x81[\xA6-\xA9]");
  return std::regex_replace(text, CONTROLS, "");
}

// Splits on any whitespace; a blank line yields no words.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

TEST(DrawTextBoxes, MixedScriptsKeepEveryCharacterInItsOwnFont) {
  // pdftotext orders the words of a line by the main direction of the page (the majority of its
  // letters): a caption in Latin makes each page left to right, so that lines starting left to
  // right read back exactly as typed; right-to-left words read in their own order everywhere.
  const std::string caption = "Each line below mixes scripts; every character must survive.";
  // `fonts` must appear as embedded subsets, while `absent` must not appear anywhere in pdffonts'
  // output.
  const struct {
    const char* name;
    std::string family;
    std::string text;
    std::vector<std::string> fonts;   // embedded (PostScript names)
    std::vector<std::string> absent;  // not embedded
    bool readsAsTyped = true;         // whole lines, not only their words
  } cases[] = {
      {"latin, arabic and hebrew on one line",
       "helvetica",
       "Hello مرحبا שלום",
       {"LiberationSans", "NotoSansArabic-Regular", "NotoSansHebrew-Regular"},
       {}},
      {"a line each of japanese, arabic and hebrew",
       "helvetica",
       "こんにちは\nمرحبا\nשלום",
       {"NotoSansCJKjp-Regular", "NotoSansArabic-Regular", "NotoSansHebrew-Regular"},
       {}},
      {"latin inside devanagari", "helvetica", "नमस्ते Hello", {"NotoSansDevanagari-Regular", "LiberationSans"}, {}},
      {"greek and cyrillic next to latin", "courier", "Hello Καλημέρα Привет", {"LiberationMono", "LiberationSans"}, {}},
      {"korean, thai and chinese",
       "helvetica",
       "안녕하세요 สวัสดี 你好",
       {"NotoSansCJKkr-Regular", "NotoSansThai-Regular", "NotoSansCJKsc-Regular"},
       {}},
      {"kana make the ideographs japanese",
       "helvetica",
       "Price 価格 です",
       {"LiberationSans", "NotoSansCJKjp-Regular"},
       {"NotoSansCJKsc-Regular"}},
      {"a line starting right to left, with latin and digits",
       "lato",
       "مرحبا Hello 2024",
       {"NotoSansArabic-Regular", "Lato-Regular"},
       {},
       false},
  };
  // Two raster pixels per point.
  constexpr double SCALE = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = textBox(c.text, 60, 100);
    box.box.width = 700;
    box.fontFamily = c.family;
    // The wide Latin caption above gives each page a left-to-right majority, as the comment above
    // explains.
    auto captionBox = textBox(caption, 60, 20);
    captionBox.box.width = 760;
    const auto out = exportWith(withTextBoxes({captionBox, box}));
    EXPECT_TRUE(out.warnings.empty());
    const auto lines = linesOf(c.text);

    // Every line reads back in the order it was typed.
    const auto extracted = withoutBidiControls(extractTextWith("pdftotext", out.pdf));
    for (const auto& line : lines) {
      // When the line starts right to left only its words are checked, since the whole line may
      // come back reordered.
      if (c.readsAsTyped) {
        EXPECT_NE(extracted.find(line), std::string::npos) << line << "\nin\n" << extracted;
      }
      for (const auto& word : wordsOf(line)) EXPECT_NE(extracted.find(word), std::string::npos) << word << "\nin\n" << extracted;
    }

    corvex::testing::TempFile file(out.pdf);
    const auto fonts = corvex::testing::runProgram({"pdffonts", file.path()});
    // pdffonts prints subsets as TAG+Name. The trailing space stops a longer name sharing this
    // prefix from matching.
    for (const auto& font : c.fonts) EXPECT_TRUE(std::regex_search(fonts, std::regex("\\+" + font + " "))) << font << "\n" << fonts;
    for (const auto& font : c.absent) EXPECT_EQ(fonts.find(font), std::string::npos) << font;

    // Each run puts ink down where the layout places it along its line.
    LineLayouts layouts(box);
    const auto raster = render::openRenderDocument(out.pdf)->renderPage(0, SCALE);
    const double firstBaseline = layouts.firstBaseline(box);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Lines sit 24 points apart (1.2 × 20).
      const double baseline = firstBaseline + static_cast<double>(i) * 24;
      // Runs are taken in order from the box's left edge, each starting where the previous one
      // ends.
      double x = 60 * 0.75;
      for (const auto& run : layouts(lines[i]).runs) {
        // Shaped width in font units × 20 / units per em gives points: 1024 units in a 2048-unit
        // font is 10 points.
        const double width = static_cast<double>(run.shaped.width) * 20 / run.font->unitsPerEm();
        // The half-point inset and the window from 16 above to 5 below the baseline keep
        // neighbouring runs out. More than 10 ink pixels shows this run was really drawn there.
        EXPECT_GT(inkIn(raster, SCALE, x + 0.5, baseline - 16, x + width - 0.5, baseline + 5), 10)
            << run.font->path() << " in " << lines[i];
        x += width;
      }
    }
  }
}

TEST(DrawTextBoxes, MixedScriptLinesAreMeasuredAsTheyAreDrawn) {
  auto box = textBox("Hello مرحبا שלום", 60, 100);
  box.box.width = 700;
  box.underline = true;
  const auto out = exportWith(withTextBoxes({box}));
  const auto contents = pageContents(out.pdf);
  std::smatch underline;
  ASSERT_TRUE(std::regex_search(contents, underline, std::regex(R"(([\d.]+) w\n([\d.-]+) ([\d.-]+) m ([\d.-]+) ([\d.-]+) l S)")));
  const double from = std::stod(underline[2]);
  const double to = std::stod(underline[4]);
  // The underline starts inside the border: (60 + 1) × 0.75 = 45.75.
  EXPECT_NEAR(from, (60 + BORDER_AT_ZOOM_1) * 0.75, 0.01);
  // The underline, as long as the measured line, ends where the drawn glyphs end.
  constexpr double SCALE = 4;
  const auto raster = render::openRenderDocument(out.pdf)->renderPage(0, SCALE);
  LineLayouts layouts(box);
  const double baseline = layouts.firstBaseline(box);
  double inkRight = 0;
  // Scans quarter-point columns across the page, stopping half a point above the baseline so the
  // underline's own ink (2 points below) is never counted. The last inked column is where the
  // glyphs end.
  for (double x = 45; x < 600; x += 1 / SCALE)
    if (inkIn(raster, SCALE, x, baseline - 16, x + 1 / SCALE, baseline - 0.5) > 0) inkRight = x;
  EXPECT_NEAR(to, inkRight, 1.5);
  // More than 100 points shows the whole mixed line was measured, not just its first run.
  EXPECT_GT(to - from, 100);
}

TEST(DrawTextBoxes, EmbedOneSmallSubsetPerFontFile) {
  // An export with no elements gives the baseline size for the growth check.
  const auto empty = exportWith({});
  // Both boxes draw from one CJK font, so both must share a single subset.
  auto cjk = textBox("漢字テスト日本語です", 60, 60);
  auto again = textBox("日本語です", 60, 200);
  const auto out = exportWith(withTextBoxes({cjk, again}));
  EXPECT_LT(out.pdf.size() - empty.pdf.size(), 100'000U);
  const std::string text(out.pdf.begin(), out.pdf.end());
  std::size_t fontFiles = 0;
  // `find` matches `/FontFile` as a prefix, so FontFile, FontFile2 and FontFile3 keys are all
  // counted.
  for (auto at = text.find("/FontFile"); at != std::string::npos; at = text.find("/FontFile", at + 1)) ++fontFiles;
  EXPECT_EQ(fontFiles, 1U);
  // An OpenType (CFF) font file needs PDF 1.6.
  EXPECT_GE(text.substr(0, 8), "%PDF-1.6");
  EXPECT_NE(extractTextWith("mutool", out.pdf).find("漢字テスト日本語です"), std::string::npos);
}

TEST(DrawTextBoxes, EmbedTrueTypeAndBothKindsOfCffAsSubsetsReadersAccept) {
  auto gill = textBox("Gill Sans", 60, 120);
  gill.fontFamily = "gillsans";  // name-keyed CFF
  const auto out = exportWith(withTextBoxes({textBox("Helvetica", 60, 60), gill, textBox("日本語です", 60, 180)}));
  corvex::testing::TempFile file(out.pdf);
  const auto fonts = corvex::testing::runProgram({"pdffonts", file.path()});
  // pdffonts' last three columns are embedded, subset and Unicode map. TrueType becomes CID
  // TrueType, while both name-keyed and CID-keyed CFF become CID Type 0C (OT).
  for (const char* expected : {R"(\+LiberationSans +CID TrueType +Identity-H +yes yes yes)",
                               R"(\+GilliusADF-Regular +CID Type 0C \(OT\) +Identity-H +yes yes yes)",
                               R"(\+NotoSansCJKjp-Regular +CID Type 0C \(OT\) +Identity-H +yes yes yes)"}) {
    EXPECT_TRUE(std::regex_search(fonts, std::regex(expected))) << expected << "\n" << fonts;
  }
  const auto text = extractTextWith("mutool", out.pdf);
  for (const char* written : {"Helvetica", "Gill Sans", "日本語です"}) EXPECT_NE(text.find(written), std::string::npos) << written;
}

// An unknown family produces exactly one warning with this text, and the text is still drawn in
// the fallback font.
TEST(DrawTextBoxes, FallbacksBecomeWarnings) {
  auto box = textBox("Hello", 60, 60);
  box.fontFamily = "nosuchfamily";
  const auto out = exportWith(withTextBoxes({box}));
  ASSERT_EQ(out.warnings.size(), 1U);
  EXPECT_EQ(out.warnings[0], "No font found for nosuchfamily regular, falling back to helvetica-regular");
  EXPECT_NE(extractTextWith("pdftotext", out.pdf).find("Hello"), std::string::npos);
}

Table twoByTwo() {
  Table table{.id = "element_2", .x = 50, .y = 60, .rows = 2, .cols = 2};
  // Cells without a size take the default. The last cell carries the view's lines at a 14-unit
  // pitch.
  table.cells = {{{.text = "A1"}, {.text = "B1"}}, {{.text = "A2"}, {.text = "x\ny\nz", .visualLines = VisualLines{{"x", "y", "z"}, 14}}}};
  return table;
}

TEST(DrawTables, CellTextAndBordersAtTheirPlaces) {
  // Tables must land correctly both with and without an added page rotation.
  for (const int rotation : {0, 90}) {
    SCOPED_TRACE(rotation);
    ExportRequest request;
    request.elements.tables[1] = {twoByTwo()};
    request.pageRotations[1] = rotation;
    const auto out = exportWith(request);
    const auto items = textItems(out.pdf);
    // Text 8 + border right of the cell's left edge, first baseline 4 + size below its top.
    const std::pair<std::string, std::pair<double, double>> expected[] = {
        {"A1", {59, 76}}, {"B1", {139, 76}}, {"A2", {59, 104}}, {"x", {139, 104}}};
    for (const auto& [text, at] : expected) {
      const auto& item = itemStartingWith(items, text);
      const auto [x, y] = userPoint(rotation, at.first, at.second);
      EXPECT_NEAR(item.transform[4], x, 0.01) << text;
      EXPECT_NEAR(item.transform[5], y, 0.01) << text;
      EXPECT_NEAR(item.height, 9, 0.01) << text;
    }
    // The second visual line's baseline (118) would pass the cell's bottom padding (116).
    EXPECT_THROW(itemStartingWith(items, "y"), std::runtime_error);
    const auto contents = pageContents(out.pdf);
    // The first cell in points: 50 × 0.75 = 37.5, 792 − 88 × 0.75 = 726, size 60 × 21. At 90 the
    // axes swap, with no flip.
    const std::string firstCell = rotation == 0 ? "37.5 726 60 21 re" : "45 37.5 21 60 re";
    // Each cell is filled white, then stroked in grey at 0.75 points (one base unit).
    EXPECT_NE(contents.find("1 1 1 rg " + firstCell + " f"), std::string::npos) << contents;
    EXPECT_NE(contents.find("0.8196 0.8353 0.8588 RG 0.75 w " + firstCell + " S"), std::string::npos) << contents;
  }
}

TEST(DrawTables, CellsKeepEveryScriptAndReadTheirBorderColour) {
  // A padded, capitalised colour name must still give navy's stroke, 128/255 ≈ 0.502 blue.
  Table table{.id = "element_3", .x = 50, .y = 60, .rows = 1, .cols = 2, .borderColor = " Navy "};
  // Without kana, the ideographs here must be embedded from the simplified Chinese font.
  table.cells = {{{.text = "Hello 世界", .width = 200}, {.text = "Ναι שלום", .width = 200}}};
  ExportRequest request;
  request.elements.tables[1] = {table};
  const auto out = exportWith(request);
  EXPECT_TRUE(out.warnings.empty());
  const auto extracted = withoutBidiControls(extractTextWith("pdftotext", out.pdf));
  // Words rather than whole lines are checked, since pdftotext may reorder mixed-direction text.
  for (const char* word : {"Hello", "世界", "Ναι", "שלום"}) EXPECT_NE(extracted.find(word), std::string::npos) << word << "\n" << extracted;
  corvex::testing::TempFile file(out.pdf);
  const auto fonts = corvex::testing::runProgram({"pdffonts", file.path()});
  for (const char* font : {"LiberationSans", "NotoSansCJKsc-Regular", "NotoSansHebrew-Regular"})
    EXPECT_TRUE(std::regex_search(fonts, std::regex(std::string("\\+") + font + " "))) << font << "\n" << fonts;
  EXPECT_NE(pageContents(out.pdf).find("0 0 0.502 RG 0.75 w"), std::string::npos);
}

}  // namespace
}  // namespace corvex::exporting
