// What the export adds to whole pages: watermark and page numbers, links and comments, the
// recognised-text layer, crops; and that every addition lands on the output page that shows its
// original page.

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/export/draw_annotations.h"
#include "core/export/draw_decorations.h"
#include "core/export/draw_recognised_text.h"
#include "core/render/render_document.h"
#include "tests/core/export/drawing_probe.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using probe::near;
using probe::Rgb;
using probe::WHITE;

// Builds a PDF of `count` fixture pages; the expectations below take each page as 612 × 792
// points, with its centre at (306, 396).
std::vector<uint8_t> blankPages(int count) {
  testing::FixtureDocument document;
  document.pages.resize(static_cast<std::size_t>(count));
  return testing::buildPdf(document);
}

// The text items MuPDF reads from output page `page` (0-based).
std::vector<render::TextItem> textItems(const std::vector<uint8_t>& pdf, std::size_t page) {
  // Reopens the PDF on every call, so reading several pages parses it several times.
  return render::openRenderDocument(pdf)->pageTextContent(page).items;
}

// A copy: the items are often a temporary.
std::optional<render::TextItem> findItem(const std::vector<render::TextItem>& items, const std::string& text) {
  // Compares whole items only, so a word inside a longer item is not found.
  for (const auto& item : items)
    if (item.str == text) return item;
  return std::nullopt;
}

TEST(DrawDecorations, PageNumbersCountTheOutputPagesAndSitThirtyPointsFromTheEdges) {
  auto request = ExportRequest{.pageOrder = {1, 2, 3}};
  request.pageNumberSettings = {.enabled = true, .format = "Page {n} of {total}"};
  const auto result = exportDocument(blankPages(3), request);
  ASSERT_EQ(testing::runQpdfCheck(result.pdf), 0);
  for (std::size_t page = 0; page < 3; ++page) {
    // {n} counts output pages from 1, and {total} is the number of output pages.
    const auto text = "Page " + std::to_string(page + 1) + " of 3";
    const auto item = findItem(textItems(result.pdf, page), text);
    ASSERT_TRUE(item.has_value()) << text;
    // Centred: the start plus half the width meets 306, the middle of the 612-point width.
    EXPECT_NEAR(item->transform[4] + item->width / 2, 306, 0.5);
    // transform[5] is the baseline's height above the bottom edge, and transform[4] is where the
    // text starts.
    EXPECT_NEAR(item->transform[5], 30, 0.5);
    // With no fontSize given, the text is 12 points high.
    EXPECT_NEAR(item->height, 12, 0.1);
  }

  struct Position {
    PageNumberPosition position;
    double left, right, baseline;  // expected, NAN where not fixed
  };
  // NAN marks an edge that a position leaves free, and the checks below use the left edge, else
  // the right edge, else the centre. TopRight puts the right edge at 612 − 30 = 582 and the
  // baseline at 792 − 30 = 762, so the 30-point margin also holds at size 20.
  for (const auto& [position, left, right, baseline] : std::vector<Position>{{PageNumberPosition::BottomLeft, 30, NAN, 30},
                                                                             {PageNumberPosition::TopRight, NAN, 582, 762},
                                                                             {PageNumberPosition::TopCenter, NAN, NAN, 762}}) {
    request = ExportRequest{.pageOrder = {1}};
    request.pageNumberSettings = {.enabled = true, .format = "{n}/{total} {n}", .position = position, .fontSize = 20};
    const auto numbered = exportDocument(blankPages(1), request);
    const auto item = findItem(textItems(numbered.pdf, 0), "1/1 {n}");  // only the first {n} is replaced
    ASSERT_TRUE(item.has_value());
    if (!std::isnan(left)) {
      EXPECT_NEAR(item->transform[4], left, 0.5);
    } else if (!std::isnan(right)) {
      EXPECT_NEAR(item->transform[4] + item->width, right, 0.5);
    } else {
      EXPECT_NEAR(item->transform[4] + item->width / 2, 306, 0.5);
    }
    EXPECT_NEAR(item->transform[5], baseline, 0.5);
  }
}

// How many pixels of output page 0 lie within `tolerance` of the colour.
int pixelsNear(const probe::Rendered& rendered, Rgb colour, int tolerance = 24) {
  int count = 0;
  const auto& raster = rendered.pages.at(0);
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x) count += near(rendered.pixel(0, x, y), colour, tolerance) ? 1 : 0;
  return count;
}

TEST(DrawDecorations, TheWatermarkReadsItsColourLikeEveryOtherKind) {
  // Named colours, bare six-digit hex, short hex and rgb() are all read; text that is none of
  // these falls back to grey, which the black check below can tell apart.
  const std::pair<const char*, Rgb> cases[] = {
      {"red", {255, 0, 0}},
      {"ff0000", {255, 0, 0}},
      {"#00F", {0, 0, 255}},
      {"rgb(0, 128, 0)", {0, 128, 0}},
      {"not a colour", {0x88, 0x88, 0x88}},  // the default grey, not black
  };
  for (const auto& [colour, expected] : cases) {
    SCOPED_TRACE(colour);
    auto request = ExportRequest{.pageOrder = {1}};
    // Full opacity and no rotation keep the glyph pixels at their full colour, so the near-colour
    // count is meaningful.
    request.watermarkSettings = {.enabled = true, .text = "WM", .fontSize = 120, .color = colour, .opacity = 1, .rotation = 0};
    const auto rendered = probe::exportAndRender(blankPages(1), request);
    EXPECT_TRUE(rendered.result.warnings.empty());
    EXPECT_GT(pixelsNear(rendered, expected), 1000);
    // Not one pixel within 60 of black: a colour that fails to parse must not be drawn in black.
    EXPECT_EQ(pixelsNear(rendered, {0, 0, 0}, 60), 0);
  }
}

TEST(DrawDecorations, TheWatermarkRisesFromLowerLeftToUpperRightCentredOnThePage) {
  // The second case turns the page, yet the same direction and centre are expected as on an
  // unturned page.
  for (const auto& rotation : {probe::RotationCase{0, 0}, probe::RotationCase{90, 180}}) {
    SCOPED_TRACE(probe::describe(rotation));
    auto request = probe::requestFor(rotation);
    request.watermarkSettings = {.enabled = true, .text = "DRAFT", .fontSize = 48, .color = "#ff0000", .opacity = 1};
    const auto rendered = probe::exportAndRender(probe::blankPage(rotation.own), request);
    const auto item = findItem(textItems(rendered.result.pdf, 0), "DRAFT");
    ASSERT_TRUE(item.has_value());
    // Normalising the first column of the text matrix gives the baseline direction; both parts
    // equal √0.5, a 45° rise.
    const double length = std::hypot(item->transform[0], item->transform[1]);
    const double dx = item->transform[0] / length;
    const double dy = item->transform[1] / length;
    EXPECT_NEAR(dx, std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(dy, std::sqrt(0.5), 1e-3);
    // The middle of the text's box (its height 0.7 × size) is the page centre.
    const double halfHeight = 0.7 * 48 / 2;
    // From the baseline origin, half the width along (dx, dy) and half the height, 0.7 × 48 / 2 =
    // 16.8, along the perpendicular (−dy, dx) reach the box centre, which must be (306, 396).
    EXPECT_NEAR(item->transform[4] + dx * item->width / 2 - dy * halfHeight, 306, 1);
    EXPECT_NEAR(item->transform[5] + dy * item->width / 2 + dx * halfHeight, 396, 1);
  }

  // Text outside WinAnsi needs the font list's files: without them the page is left without
  // watermark, not without the rest.
  auto request = ExportRequest{.pageOrder = {1}};
  // Chinese characters lie outside WinAnsi, and the request carries no font list.
  request.watermarkSettings = {.enabled = true, .text = "草稿"};
  request.pageNumberSettings = {.enabled = true};
  const auto result = exportDocument(blankPages(1), request);
  ASSERT_FALSE(result.warnings.empty());
  // Only the last warning is checked: it must be the watermark's failure.
  EXPECT_EQ(result.warnings.back(), "Error applying watermark: Unable to load any font") << ::testing::PrintToString(result.warnings);
  const auto items = textItems(result.pdf, 0);
  // The page number is still drawn, so the one text item is the bare "1" produced when only
  // `enabled` is set.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].str, "1");
}

TEST(DrawDecorations, WorkflowStepsDecorateTheListedPagesOfAFinishedDocument) {
  const auto input = blankPages(3);
  QPDF pdf;
  pdf.processMemoryFile("finished", reinterpret_cast<const char*>(input.data()), input.size());
  // Numbers are 1-based here; 9 is past the three-page document and produces no warning.
  const std::vector<int> pages{2, 3, 9};
  // startNumber 5 gives listed page 2 the number 6 and page 3 the number 7, while {total} stays 3,
  // the document's page count rather than the number of listed pages.
  const auto numbered = applyPageNumbersToPdfDoc(pdf, {.enabled = true, .format = "{n} of {total}", .startNumber = 5}, pages, {});
  const auto watermarked = applyWatermarkToPdfDoc(pdf, {.enabled = true, .text = "COPY", .rotation = 0}, pages, {});
  EXPECT_TRUE(numbered.warnings.empty());
  EXPECT_TRUE(watermarked.warnings.empty());
  EXPECT_EQ(watermarked.minimumPdfVersion, "");  // the standard Helvetica needs nothing newer
  // A disabled watermark returns without warnings; the loop below checks that its text appears
  // nowhere.
  EXPECT_TRUE(applyWatermarkToPdfDoc(pdf, {.enabled = false, .text = "OFF"}, pages, {}).warnings.empty());
  const auto output = testing::writePdf(pdf);
  ASSERT_EQ(testing::runQpdfCheck(output), 0);

  // Page 1, index 0, is not listed, so it gets neither a number nor the watermark.
  EXPECT_TRUE(textItems(output, 0).empty());
  // textItems takes 0-based indexes, so 1 and 2 are the listed pages 2 and 3.
  for (const auto& [page, number] : {std::pair{1, "6 of 3"}, std::pair{2, "7 of 3"}}) {
    const auto items = textItems(output, page);
    EXPECT_TRUE(findItem(items, number).has_value()) << page;
    EXPECT_TRUE(findItem(items, "COPY").has_value()) << page;
    EXPECT_FALSE(findItem(items, "OFF").has_value()) << page;
  }
}

// The /Annots entry of the output page at 0-based index `page`; it is not an array when the page
// has no annotations.
QPDFObjectHandle annotsOf(QPDF& pdf, std::size_t page) {
  return QPDFPageDocumentHelper(pdf).getAllPages().at(page).getObjectHandle().getKey("/Annots");
}

// The annotation rectangle as {llx, lly, urx, ury} in user-space points.
std::vector<double> rectOf(QPDFObjectHandle annotation) {
  const auto rect = annotation.getKey("/Rect").getArrayAsRectangle();
  return {rect.llx, rect.lly, rect.urx, rect.ury};
}

TEST(DrawAnnotations, LinksBecomeUriActionsAndCommentsTextNotesInTheMappedRectangle) {
  const auto request = exportRequestFromJson(nlohmann::json::parse(R"({
    "pageOrder": [1],
    "elements": {
      "linkAnnotations": {"1": [{"elementId": "element_3", "url": "https://example.com/ü?q=1", "x": 100, "y": 200, "width": 200, "height": 40}]},
      "comments": {"1": [{"id": "element_4", "x": 400, "y": 100, "text": "Check this", "author": ""},
                         {"id": "element_5", "x": 400, "y": 300, "text": "Ünïcode", "author": "Anonymous"}]}
    }
  })"));
  // blankPage(90) gives the page its own 90° rotation, so every rectangle is mapped out of the
  // turned display.
  auto result = exportDocument(probe::blankPage(90), request);
  ASSERT_EQ(testing::runQpdfCheck(result.pdf), 0);
  EXPECT_TRUE(result.warnings.empty());
  QPDF pdf;
  pdf.processMemoryFile("output", reinterpret_cast<const char*>(result.pdf.data()), result.pdf.size());
  auto annots = annotsOf(pdf, 0);
  // One link and two comments, all on the single output page.
  ASSERT_EQ(annots.getArrayNItems(), 3);

  // The link comes before the comments; its box at x 100, y 200, 200 × 40 maps to user x 200 to
  // 240 and y 100 to 300, scaled by 3/4 to [150 75 180 225].
  auto link = annots.getArrayItem(0);
  EXPECT_TRUE(link.getKey("/Subtype").isNameAndEquals("/Link"));
  // A zero border width hides the link's frame.
  EXPECT_EQ(link.getKey("/Border").unparse(), "[ 0 0 0 ]");
  // Displayed at 90°: display (x, y) lands at user (y, x) × 3/4.
  EXPECT_EQ(rectOf(link), (std::vector<double>{150, 75, 180, 225}));
  auto action = link.getKey("/A");
  EXPECT_TRUE(action.getKey("/S").isNameAndEquals("/URI"));
  EXPECT_EQ(action.getKey("/URI").getUTF8Value(), "https://example.com/ü?q=1");
  // Because the ü is outside ASCII, the URI is stored as UTF-16 with the FE FF byte-order mark,
  // which getUTF8Value decodes back.
  EXPECT_TRUE(action.getKey("/URI").getStringValue().starts_with("\xFE\xFF"));

  auto comment = annots.getArrayItem(1);
  EXPECT_TRUE(comment.getKey("/Subtype").isNameAndEquals("/Text"));
  EXPECT_EQ(comment.getKey("/Contents").getUTF8Value(), "Check this");
  // An empty author is written as "User".
  EXPECT_EQ(comment.getKey("/T").getUTF8Value(), "User");
  EXPECT_TRUE(comment.getKey("/Name").isNameAndEquals("/Comment"));
  // The note starts closed and is coloured 1 0.8 0 in RGB.
  EXPECT_FALSE(comment.getKey("/Open").getBoolValue());
  EXPECT_EQ(comment.getKey("/C").unparse(), "[ 1 0.8 0 ]");
  // The comment at display (400, 100) lands at user (75, 300), and its note is an 18-point square
  // from that corner.
  EXPECT_EQ(rectOf(comment), (std::vector<double>{75, 300, 93, 318}));
  EXPECT_EQ(annots.getArrayItem(2).getKey("/T").getUTF8Value(), "Anonymous");
  EXPECT_EQ(annots.getArrayItem(2).getKey("/Contents").getUTF8Value(), "Ünïcode");
}

TEST(DrawAnnotations, AnAnnotsArraySharedWithAnotherPageIsCopiedBeforeAdding) {
  auto fixture = testing::newPdf();
  auto shared = fixture->makeIndirectObject(QPDFObjectHandle::parse("[ << /Type /Annot /Subtype /Square /Rect [ 0 0 10 10 ] >> ]"));
  // Both pages point at the same indirect /Annots array, which holds one Square annotation.
  for (int page = 0; page < 2; ++page) testing::addPage(*fixture, "").replaceKey("/Annots", shared);
  const auto input = testing::writePdf(*fixture);

  ExportRequest request{.pageOrder = {1, 2}};
  // The link is on page 1 only; appending it to the shared array would make page 2 show it too.
  request.elements.linkAnnotations[1] = {{.url = "https://example.com", .box = {.x = 10, .y = 10, .width = 50, .height = 20}}};
  const auto result = exportDocument(input, request);
  ASSERT_EQ(testing::runQpdfCheck(result.pdf), 0);
  QPDF pdf;
  pdf.processMemoryFile("output", reinterpret_cast<const char*>(result.pdf.data()), result.pdf.size());
  // Page 1 holds the Square plus the link while page 2 keeps just the Square, so the array was
  // duplicated before the link was added.
  EXPECT_EQ(annotsOf(pdf, 0).getArrayNItems(), 2);
  EXPECT_EQ(annotsOf(pdf, 1).getArrayNItems(), 1);
}

// Recognition sees the page turned by its own rotation only, so the user's turn in the editor does
// not move the words in the page's user space.
TEST(DrawRecognisedText, WritesEachWordInvisiblyOverItsBoxInThePagesOwnFrameWhateverTheUsersTurn) {
  auto rotations = probe::rotationCases();
  // One more rotation case; the positions expected below depend on rotation.own alone.
  rotations.push_back({0, 90});
  for (const auto& rotation : rotations) {
    SCOPED_TRACE(probe::describe(rotation));
    auto request = probe::requestFor(rotation);
    // Bounds are x, y, width and height as fractions of the displayed page; the two words span 0.1
    // to 0.3 and 0.4 to 0.6.
    request.elements.ocrTextBlocks[1] = {
        {.text = "Invoice total",
         .bounds = {0.1, 0.2, 0.5, 0.05},
         .words = {{.text = "Invoice", .bounds = {0.1, 0.2, 0.2, 0.05}}, {.text = "total", .bounds = {0.4, 0.2, 0.2, 0.05}}}}};
    const auto rendered = probe::exportAndRender(probe::blankPage(rotation.own), request);
    EXPECT_TRUE(rendered.result.warnings.empty());
    EXPECT_EQ(testing::runQpdfCheck(rendered.result.pdf), 0);
    const auto items = textItems(rendered.result.pdf, 0);
    ASSERT_FALSE(items.empty());
    const auto& first = items.front();
    const auto& last = items.back();
    EXPECT_TRUE(first.str.starts_with("Invoice")) << first.str;
    EXPECT_TRUE(last.str.ends_with("total")) << last.str;
    // The page as its own rotation shows it: 792 × 612 when turned by 90 or 270.
    const bool turned = rotation.own % 180 != 0;
    const double shownWidth = turned ? 792 : 612;
    const double shownHeight = turned ? 612 : 792;
    // The baseline starts at the first word's left edge as the page's own rotation shows it, a fifth of the line's height
    // above its bottom (0.25 − 0.2 × 0.05 of the displayed page), and runs rightwards as displayed.
    const double d = 0.1 * shownWidth;
    // On an unturned page d = 61.2 and e = 190.08, so the baseline starts at (61.2, 792 − 190.08 =
    // 601.92).
    const double e = 0.24 * shownHeight;
    struct Expected {
      double x, y, alongX, alongY;
    };
    const auto rotationDegrees = rotation.own % 360;
    // Each own rotation maps the displayed point and the rightward direction into user space; at
    // 90° the displayed x runs up the user y axis.
    const Expected expected = rotationDegrees == 90    ? Expected{e, d, 0, 1}
                              : rotationDegrees == 180 ? Expected{612 - d, e, -1, 0}
                              : rotationDegrees == 270 ? Expected{612 - e, 792 - d, 0, -1}
                                                       : Expected{d, 792 - e, 1, 0};
    EXPECT_NEAR(first.transform[4], expected.x, 0.5);
    EXPECT_NEAR(first.transform[5], expected.y, 0.5);
    const double direction = std::hypot(first.transform[0], first.transform[1]);
    EXPECT_NEAR(first.transform[0] / direction, expected.alongX, 1e-3);
    EXPECT_NEAR(first.transform[1] / direction, expected.alongY, 1e-3);
    // The last word ends at its box's right edge, 0.6 of the displayed width.
    const double end = last.transform[4] * expected.alongX + last.transform[5] * expected.alongY + last.width;
    const double start = first.transform[4] * expected.alongX + first.transform[5] * expected.alongY;
    // From 0.1 to 0.6 of the width: on an unturned page, 0.5 × 612 = 306 points.
    EXPECT_NEAR(end - start, 0.5 * shownWidth, 0.5);
    // Invisible: the block's area stays white.
    const auto& raster = rendered.pages[0];
    for (double fx = 0.12; fx < 0.6; fx += 0.04) {
      const auto x = static_cast<int>(fx * raster.width);
      const auto y = static_cast<int>(0.23 * raster.height);
      // Zero tolerance: the row at 0.23 of the height, inside the block, must stay exactly white.
      EXPECT_TRUE(near(rendered.pixel(0, x, y), WHITE, 0)) << x << "," << y;
    }
  }
}

TEST(DrawRecognisedText, TextOfEveryScriptIsWrittenOnItsPage) {
  // Original page 2 comes first, so its block lands on output page 1 and page 1's blocks on output
  // page 2.
  ExportRequest request{.pageOrder = {2, 1}};
  request.elements.ocrTextBlocks[1] = {{.text = "Привет мир", .bounds = {0.1, 0.1, 0.3, 0.05}},
                                       {.text = "Ωμέγα 中文", .bounds = {0.1, 0.3, 0.3, 0.05}}};
  request.elements.ocrTextBlocks[2] = {{.text = "Second page", .bounds = {0.1, 0.1, 0.3, 0.05}}};
  const auto result = exportDocument(blankPages(2), request);
  ASSERT_EQ(testing::runQpdfCheck(result.pdf), 0);
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(testing::pageText(result.pdf, 1), "Second page");
  // pageText counts pages from 1, unlike textItems; the blocks of one page are read back separated
  // by a blank line.
  EXPECT_EQ(testing::pageText(result.pdf, 2), "Привет мир\n\nΩμέγα 中文");
}

TEST(Crops, CutTheMarginsAsSeenOnTheDisplayedPageOfEveryRotation) {
  constexpr Rgb RED{255, 0, 0};
  for (const auto& rotation : probe::rotationCases()) {
    SCOPED_TRACE(probe::describe(rotation));
    auto request = probe::requestFor(rotation);
    // True when the two rotations together leave the page sideways.
    const bool turned = (rotation.own + rotation.user) % 180 != 0;
    // Margins are in base units of the displayed page's view (4/3 per point).
    request.pageViews[1] = {.baseWidth = (turned ? 792 : 612) * 4 / 3.0, .baseHeight = (turned ? 612 : 792) * 4 / 3.0};
    request.cropSettings[1] = {.top = 100, .left = 40};
    request.elements.shapes[1] = {{.type = ShapeType::Rectangle,
                                   .box = {.x = 100, .y = 140, .width = 100, .height = 40},
                                   .fillColor = "#ff0000",
                                   .hasBorder = false,
                                   .hasFill = true}};
    const auto rendered = probe::exportAndRender(probe::blankPage(rotation.own), request);
    EXPECT_TRUE(rendered.result.warnings.empty());
    // The raster shrinks by the cut, for example 612 − 30 = 582 wide on an upright display.
    EXPECT_EQ(rendered.pages[0].width, (turned ? 792 : 612) - 30);
    EXPECT_EQ(rendered.pages[0].height, (turned ? 612 : 792) - 75);
    // The displayed top-left corner moved by the margins.
    EXPECT_TRUE(near(rendered.at(0, 101 - 40, 141 - 100), RED)) << probe::describe(rendered.at(0, 61, 41));
    EXPECT_TRUE(near(rendered.at(0, 199 - 40, 179 - 100), RED));
    // Just left of the rectangle, shifted by the same margins, the page is still white.
    EXPECT_TRUE(near(rendered.at(0, 95 - 40, 141 - 100), WHITE));
  }
}

TEST(ExportDrawing, ReorderedAndDeletedPagesKeepTheirAdditionsOnTheRightOutputPage) {
  // Output page 0 shows original page 3 and output page 1 shows original page 1; page 2 is
  // dropped.
  ExportRequest request{.pageOrder = {3, 1}};
  const auto filled = [](const char* colour) {
    return std::vector<Shape>{{.type = ShapeType::Rectangle,
                               .box = {.x = 100, .y = 200, .width = 100, .height = 100},
                               .fillColor = colour,
                               .hasBorder = false,
                               .hasFill = true}};
  };
  request.elements.shapes[1] = filled("#ff0000");
  request.elements.shapes[2] = filled("#00ff00");  // deleted page: not written anywhere
  request.elements.shapes[3] = filled("#0000ff");
  request.elements.comments[1] = {{.text = "on one"}};
  // Only original page 1 is cropped: 100 base units at 816 per 612 points is 75 points.
  request.cropSettings[1] = {.top = 100};
  request.pageViews[1] = {.baseWidth = 816, .baseHeight = 1056};
  request.pageNumberSettings = {.enabled = true, .format = "{n} of {total}"};
  const auto rendered = probe::exportAndRender(blankPages(3), request);
  EXPECT_TRUE(rendered.result.warnings.empty());
  ASSERT_EQ(rendered.pages.size(), 2u);
  EXPECT_TRUE(near(rendered.at(0, 150, 250), {0, 0, 255}));
  // Original page 3 keeps its full height; only the cropped page is shorter.
  EXPECT_EQ(rendered.pages[0].height, 792);
  // On the cropped page, the probe point moves up by the top margin that was cut.
  EXPECT_TRUE(near(rendered.at(1, 150, 250 - 100), {255, 0, 0}));
  EXPECT_EQ(rendered.pages[1].height, 792 - 75);
  // Numbers follow output pages, so the two kept pages read "1 of 2" and "2 of 2".
  EXPECT_TRUE(findItem(textItems(rendered.result.pdf, 0), "1 of 2").has_value());
  EXPECT_TRUE(findItem(textItems(rendered.result.pdf, 1), "2 of 2").has_value());
  QPDF pdf;
  pdf.processMemoryFile("output", reinterpret_cast<const char*>(rendered.result.pdf.data()), rendered.result.pdf.size());
  // Original page 3 had no comment, so its output page gets no /Annots entry; page 1's comment is
  // the one annotation on output page 1.
  EXPECT_FALSE(annotsOf(pdf, 0).isArray());
  EXPECT_EQ(annotsOf(pdf, 1).getArrayNItems(), 1);
}

}  // namespace
}  // namespace corvex::exporting
