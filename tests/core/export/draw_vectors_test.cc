// Markups, freehand drawings and shapes, rendered back by MuPDF on pages of every rotation.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "core/export/draw_drawings.h"
#include "core/export/draw_markups.h"
#include "core/export/draw_shapes.h"
#include "tests/core/export/drawing_probe.h"

namespace corvex::exporting {
namespace {

using probe::near;
using probe::Rgb;
using probe::WHITE;

constexpr Rgb HIGHLIGHT_YELLOW{255, 255, 153};  // yellow at 0.4 over white
constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};
constexpr Rgb SHAPE_BLUE{0x34, 0x98, 0xdb};

TEST(DrawMarkups, HighlightsStrikethroughsAndUnderlinesFollowTheDisplayedLineOnEveryRotation) {
  for (const auto& rotation : probe::rotationCases()) {
    SCOPED_TRACE(probe::describe(rotation));
    auto request = probe::requestFor(rotation);
    request.elements.highlights[1] = {
        {.type = MarkupType::Highlight, .color = "rgba(255, 255, 0, 0.4)", .rects = {{.x = 100, .y = 200, .width = 300, .height = 20}}},
        {.type = MarkupType::Strikethrough, .color = "#ff0000", .rects = {{.x = 100, .y = 300, .width = 300, .height = 20}}},
        {.type = MarkupType::Underline, .color = "#0000ff", .rects = {{.x = 100, .y = 400, .width = 300, .height = 20}}},
        // rgb() without alpha: 0.4; hex: opaque; unreadable: yellow at 0.4.
        {.type = MarkupType::Highlight, .color = "rgb(255, 0, 0)", .rects = {{.x = 100, .y = 500, .width = 100, .height = 20}}},
        {.type = MarkupType::Highlight, .color = "#00ff00", .rects = {{.x = 250, .y = 500, .width = 100, .height = 20}}},
        {.type = MarkupType::Highlight, .color = "transparent", .rects = {{.x = 400, .y = 500, .width = 100, .height = 20}}},
    };
    const auto rendered = probe::exportAndRender(probe::blankPage(rotation.own), request, 4);
    EXPECT_TRUE(rendered.result.warnings.empty());
    // As tall on screen as the line, as wide as the text.
    EXPECT_TRUE(near(rendered.at(0, 250, 201), HIGHLIGHT_YELLOW)) << probe::describe(rendered.at(0, 250, 201));
    EXPECT_TRUE(near(rendered.at(0, 250, 219), HIGHLIGHT_YELLOW));
    EXPECT_TRUE(near(rendered.at(0, 399, 210), HIGHLIGHT_YELLOW));
    EXPECT_TRUE(near(rendered.at(0, 250, 222), WHITE));
    EXPECT_TRUE(near(rendered.at(0, 402, 210), WHITE));
    // A 2-unit line through the middle, and along the bottom edge.
    EXPECT_TRUE(near(rendered.at(0, 250, 310), RED)) << probe::describe(rendered.at(0, 250, 310));
    EXPECT_TRUE(near(rendered.at(0, 250, 305), WHITE));
    EXPECT_TRUE(near(rendered.at(0, 250, 420), BLUE)) << probe::describe(rendered.at(0, 250, 420));
    EXPECT_TRUE(near(rendered.at(0, 250, 410), WHITE));
    EXPECT_TRUE(near(rendered.at(0, 150, 510), {255, 153, 153})) << probe::describe(rendered.at(0, 150, 510));
    EXPECT_TRUE(near(rendered.at(0, 300, 510), {0, 255, 0}));
    EXPECT_TRUE(near(rendered.at(0, 450, 510), HIGHLIGHT_YELLOW));
  }
}

TEST(DrawMarkups, ReadTheirColoursLikeEveryOtherKind) {
  auto request = probe::requestFor({});
  request.elements.highlights[1] = {
      // Hex without "#" is opaque, like "#ff0000"; an alpha the colour writes is the opacity.
      {.type = MarkupType::Highlight, .color = "ff0000", .rects = {{.x = 100, .y = 200, .width = 100, .height = 20}}},
      {.type = MarkupType::Highlight, .color = "#0000ff66", .rects = {{.x = 250, .y = 200, .width = 100, .height = 20}}},
      {.type = MarkupType::Strikethrough, .color = "Green", .rects = {{.x = 100, .y = 300, .width = 300, .height = 20}}},
      {.type = MarkupType::Underline, .color = "rgb(0 0 255)", .rects = {{.x = 100, .y = 400, .width = 300, .height = 20}}},
  };
  const auto rendered = probe::exportAndRender(probe::blankPage(), request, 4);
  EXPECT_TRUE(rendered.result.warnings.empty());
  EXPECT_TRUE(near(rendered.at(0, 150, 210), RED)) << probe::describe(rendered.at(0, 150, 210));
  EXPECT_TRUE(near(rendered.at(0, 300, 210), {153, 153, 255})) << probe::describe(rendered.at(0, 300, 210));
  EXPECT_TRUE(near(rendered.at(0, 250, 310), {0, 128, 0})) << probe::describe(rendered.at(0, 250, 310));
  EXPECT_TRUE(near(rendered.at(0, 250, 420), BLUE)) << probe::describe(rendered.at(0, 250, 420));
}

// The leftmost column of row y (raster pixels) that is not white, or nullopt.
std::optional<int> leftmostInk(const probe::Rendered& rendered, int y) {
  for (int x = 0; x < rendered.pages[0].width; ++x)
    if (!near(rendered.pixel(0, x, y), WHITE, 60)) return x;
  return std::nullopt;
}

TEST(DrawDrawings, AMovedDrawingIsWrittenWhereItWasMovedWithItsStrokeWidthInPoints) {
  const std::vector<DisplayPoint> stroke{{.x = 100, .y = 300}, {.x = 200, .y = 350}, {.x = 300, .y = 300}};
  Drawing drawn{.paths = stroke, .color = "#ff0000", .strokeWidth = 8, .box = {.x = 100, .y = 300, .width = 200, .height = 50}};
  Drawing moved = drawn;
  moved.box.x += 100;
  auto request = probe::requestFor({});
  request.elements.drawings[1] = {drawn};
  const auto original = probe::exportAndRender(probe::blankPage(), request);
  request.elements.drawings[1] = {moved};
  request.currentZoom = 3;  // the zoom of the moment changes nothing
  const auto shifted = probe::exportAndRender(probe::blankPage(), request);

  const int row = static_cast<int>(300 * 0.75);
  const auto before = leftmostInk(original, row);
  const auto after = leftmostInk(shifted, row);
  ASSERT_TRUE(before && after);
  EXPECT_NEAR(*after - *before, 75, 1);
  // 8 base units = 6 points across, round caps reaching 3 points beyond the first point.
  EXPECT_NEAR(*before, 75 - 3, 1);
  EXPECT_TRUE(near(original.at(0, 200, 350), RED));
  EXPECT_TRUE(near(shifted.at(0, 300, 350), RED));
}

TEST(DrawDrawings, AStretchedDrawingFollowsItsViewOnRotatedPages) {
  for (const auto& rotation : probe::rotationCases()) {
    SCOPED_TRACE(probe::describe(rotation));
    auto request = probe::requestFor(rotation);
    // Drawn as a 100-unit vertical stroke, shown stretched to twice its height.
    request.elements.drawings[1] = {{.paths = {{.x = 200, .y = 100}, {.x = 200, .y = 200}},
                                     .color = "#0000ff",
                                     .strokeWidth = 4,
                                     .box = {.x = 200, .y = 100, .width = 0, .height = 220}}};
    const auto rendered = probe::exportAndRender(probe::blankPage(rotation.own), request, 2);
    // The path's image (120 units high) is shown 240 high at y 90: its ends land at 110 and 310.
    EXPECT_TRUE(near(rendered.at(0, 200, 300), BLUE)) << probe::describe(rendered.at(0, 200, 300));
    EXPECT_TRUE(near(rendered.at(0, 200, 325), WHITE));
    EXPECT_TRUE(near(rendered.at(0, 206, 200), WHITE));
  }
}

TEST(DrawShapes, RectanglesKeepTheirStrokeInsideTheBoxAndFillsWithoutBorderCoverIt) {
  for (const auto& rotation : probe::rotationCases()) {
    SCOPED_TRACE(probe::describe(rotation));
    auto request = probe::requestFor(rotation);
    request.elements.shapes[1] = {
        {.type = ShapeType::Rectangle, .box = {.x = 100, .y = 100, .width = 200, .height = 100}, .borderColor = "#ff0000"},
        {.type = ShapeType::Rectangle,
         .box = {.x = 100, .y = 300, .width = 200, .height = 100},
         .fillColor = "0000FF",
         .hasBorder = false,
         .hasFill = true},
        {.type = ShapeType::Circle, .box = {.x = 400, .y = 100, .width = 100, .height = 100}, .borderColor = "bogus", .hasFill = true},
    };
    const auto rendered = probe::exportAndRender(probe::blankPage(rotation.own), request, 8);
    // Border 2 units = 1.5 points, from the box edge inwards.
    EXPECT_TRUE(near(rendered.at(0, 200, 99.8), WHITE));
    EXPECT_TRUE(near(rendered.at(0, 200, 100.2), RED)) << probe::describe(rendered.at(0, 200, 100.2));
    EXPECT_TRUE(near(rendered.at(0, 200, 101.8), RED));
    EXPECT_TRUE(near(rendered.at(0, 200, 102.2), WHITE));
    EXPECT_TRUE(near(rendered.at(0, 299.8, 150), RED));
    EXPECT_TRUE(near(rendered.at(0, 150, 150), WHITE));
    // No border: the fill covers the whole box ("0000FF" normalised).
    EXPECT_TRUE(near(rendered.at(0, 100.2, 300.2), BLUE)) << probe::describe(rendered.at(0, 100.2, 300.2));
    EXPECT_TRUE(near(rendered.at(0, 299.8, 399.8), BLUE));
    EXPECT_TRUE(near(rendered.at(0, 99.8, 350), WHITE));
    // A bad border colour falls back to the default blue; the fill falls back to the border's.
    EXPECT_TRUE(near(rendered.at(0, 450, 150), SHAPE_BLUE)) << probe::describe(rendered.at(0, 450, 150));
    EXPECT_TRUE(near(rendered.at(0, 403, 103), WHITE));
  }
}

TEST(DrawShapes, ArrowsCarryTwoHeadsAtTheirEndSizedInPoints) {
  for (const auto& rotation : probe::rotationCases()) {
    SCOPED_TRACE(probe::describe(rotation));
    auto request = probe::requestFor(rotation);
    const auto bar = [](double y, ShapeType type) {
      return Shape{.type = type,
                   .box = {.x = 100, .y = y - 1, .width = 200, .height = 2},
                   .start = {.x = 100, .y = y},
                   .end = {.x = 300, .y = y},
                   .borderColor = "#ff0000"};
    };
    request.elements.shapes[1] = {bar(200, ShapeType::Arrow), bar(400, ShapeType::Line)};
    request.currentZoom = 3;
    const auto rendered = probe::exportAndRender(probe::blankPage(rotation.own), request, 4);
    // A head 10 units long at 30° to the reversed line: its middle lies 4.33 back and 2.5 aside.
    const double back = 300 - 5 * std::cos(std::numbers::pi / 6);
    const double aside = 5 * std::sin(std::numbers::pi / 6);
    EXPECT_TRUE(near(rendered.at(0, back, 200 - aside), RED)) << probe::describe(rendered.at(0, back, 200 - aside));
    EXPECT_TRUE(near(rendered.at(0, back, 200 + aside), RED));
    EXPECT_TRUE(near(rendered.at(0, 250, 200), RED));
    EXPECT_TRUE(near(rendered.at(0, back, 400 - aside), WHITE));
    EXPECT_TRUE(near(rendered.at(0, 250, 400), RED));
    EXPECT_TRUE(near(rendered.at(0, 250, 404), WHITE));
  }
}

}  // namespace
}  // namespace corvex::exporting
