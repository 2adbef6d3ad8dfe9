#include "core/export/page_geometry.h"

#include <gtest/gtest.h>

namespace corvex::exporting {
namespace {

constexpr double S = 4.0 / 3.0;  // base units per point

void expectPoint(UserPoint actual, UserPoint expected, const std::string& label) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << label;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << label;
}

void expectRect(UserRect actual, UserRect expected, const std::string& label) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << label;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << label;
  EXPECT_NEAR(actual.width, expected.width, 1e-9) << label;
  EXPECT_NEAR(actual.height, expected.height, 1e-9) << label;
}

TEST(PageGeometry, NormalisesAnyRotationIntoAQuarterTurn) {
  const std::vector<std::pair<int, int>> cases{{0, 0},   {90, 90}, {-90, 270}, {450, 90}, {-450, 270},
                                               {720, 0}, {360, 0}, {45, 0},    {135, 90}, {-180, 180}};
  for (const auto& [degrees, expected] : cases) EXPECT_EQ(normalizeRotation(degrees), expected) << degrees;
}

// The element-mapping table for a 600 × 800 page (crop box = media box at the origin): the display
// point (40, 100) base units is (30, 75) points along the display's axes.
TEST(PageGeometry, MapsDisplayPointsAsTheTableSaysForEveryRotation) {
  const PageBox page{.width = 600, .height = 800};
  const std::vector<std::pair<int, UserPoint>> cases{{0, {30, 725}},    {90, {75, 30}},    {180, {570, 75}},
                                                     {270, {525, 770}}, {-90, {525, 770}}, {450, {75, 30}}};
  for (const auto& [rotation, expected] : cases) {
    const auto mapping = pageMapping(page, rotation, {});
    expectPoint(displayToUser(mapping, {40, 100}), expected, "rotation " + std::to_string(rotation));
  }
}

// The inverse of the display transform at scale 4/3 for a crop box that does not start at the
// origin: a user point sent to the display frame and back lands where it started.
TEST(PageGeometry, InvertsTheDisplayTransformForCropBoxesAwayFromTheOrigin) {
  const PageBox box{.x0 = 36, .y0 = 72, .width = 500, .height = 700};
  const UserPoint user{100, 600};
  const auto [x0, y0, w, h] = box;
  const std::vector<std::pair<int, DisplayPoint>> forward{
      {0, {S * (user.x - x0), S * (y0 + h - user.y)}},
      {90, {S * (user.y - y0), S * (user.x - x0)}},
      {180, {S * (x0 + w - user.x), S * (user.y - y0)}},
      {270, {S * (y0 + h - user.y), S * (x0 + w - user.x)}},
  };
  for (const auto& [rotation, display] : forward) {
    const bool turned = rotation % 180 != 0;
    const auto mapping = pageMapping(box, rotation, {.baseWidth = S * (turned ? h : w), .baseHeight = S * (turned ? w : h)});
    expectPoint(displayToUser(mapping, display), user, "rotation " + std::to_string(rotation));
  }
}

TEST(PageGeometry, ScalesEachDisplayAxisByItsOwnFactor) {
  // A 600 × 800 page shown at 90° in a view of 1000 × 800 base units: the displayed width is the
  // page height (800 points over 1000 units), the displayed height the page width (600 over 800).
  const auto mapping = pageMapping({.width = 600, .height = 800}, 90, {.baseWidth = 1000, .baseHeight = 800});
  EXPECT_DOUBLE_EQ(mapping.scales.kx, 0.8);
  EXPECT_DOUBLE_EQ(mapping.scales.ky, 0.75);
  expectPoint(displayToUser(mapping, {100, 100}), {75, 80}, "kx along d, ky along e");
  const auto undistorted = pageMapping({.width = 600, .height = 800}, 0, {});
  EXPECT_DOUBLE_EQ(undistorted.scales.kx, 0.75);
  EXPECT_DOUBLE_EQ(undistorted.scales.ky, 0.75);
}

TEST(PageGeometry, RectanglesSwapTheirSidesOnQuarterTurns) {
  const PageBox page{.width = 600, .height = 800};
  const DisplayRect rect{.x = 40, .y = 100, .width = 200, .height = 20};
  expectRect(displayRectToUser(pageMapping(page, 0, {}), rect), {30, 710, 150, 15}, "0");
  expectRect(displayRectToUser(pageMapping(page, 90, {}), rect), {75, 30, 15, 150}, "90");
  expectRect(displayRectToUser(pageMapping(page, 180, {}), rect), {420, 75, 150, 15}, "180");
  expectRect(displayRectToUser(pageMapping(page, 270, {}), rect), {510, 620, 15, 150}, "270");
}

// "down" and "along the text" are where the display's axes go: the mapped unit steps.
TEST(PageGeometry, DisplayAxesFollowTheMapping) {
  for (const int rotation : {0, 90, 180, 270}) {
    // A view one unit per point, so the mapped steps are unit vectors.
    const bool turned = rotation % 180 != 0;
    const auto mapping =
        pageMapping({.width = 600, .height = 800}, rotation, {.baseWidth = turned ? 800.0 : 600.0, .baseHeight = turned ? 600.0 : 800.0});
    const auto origin = displayToUser(mapping, {0, 0});
    const auto right = displayToUser(mapping, {1, 0});
    const auto below = displayToUser(mapping, {0, 1});
    const auto axes = displayAxes(rotation);
    const auto label = "rotation " + std::to_string(rotation);
    expectPoint(axes.along, {right.x - origin.x, right.y - origin.y}, label);
    expectPoint(axes.down, {below.x - origin.x, below.y - origin.y}, label);
    EXPECT_EQ(axes.contentRotation, rotation);
  }
}

TEST(PageGeometry, TransformCoordinatesForRotationAsWritten) {
  const DisplayRect rect{.x = 10, .y = 20, .width = 30, .height = 40};
  const double pw = 300, ph = 500;
  const std::vector<std::pair<int, DisplayRect>> cases{
      {90, {20, 260, 40, 30}}, {180, {260, 440, 30, 40}}, {270, {440, 10, 40, 30}}, {0, rect}, {-90, rect}, {45, rect}};
  for (const auto& [rotation, expected] : cases) {
    const auto actual = transformCoordinatesForRotation(rect, pw, ph, rotation);
    EXPECT_EQ(actual.x, expected.x) << rotation;
    EXPECT_EQ(actual.y, expected.y) << rotation;
    EXPECT_EQ(actual.width, expected.width) << rotation;
    EXPECT_EQ(actual.height, expected.height) << rotation;
  }
}

// Scaled to points and flipped against the page height, the helper lands where the element
// mapping does.
TEST(PageGeometry, TransformCoordinatesForRotationAgreesWithTheMapping) {
  const PageBox page{.width = 600, .height = 800};
  const DisplayRect rect{.x = 40, .y = 100, .width = 200, .height = 20};
  for (const int rotation : {0, 90, 180, 270}) {
    const bool turned = rotation % 180 != 0;
    const double pw = S * (turned ? page.height : page.width), ph = S * (turned ? page.width : page.height);
    const auto r = transformCoordinatesForRotation(rect, pw, ph, rotation);
    const UserRect flipped{.x = r.x * 0.75, .y = page.height - (r.y + r.height) * 0.75, .width = r.width * 0.75, .height = r.height * 0.75};
    expectRect(flipped, displayRectToUser(pageMapping(page, rotation, {}), rect), "rotation " + std::to_string(rotation));
  }
}

TEST(PageGeometry, CropBoxCutsTheVisualMarginsAtEveryRotation) {
  const PageBox media{.width = 600, .height = 800};
  const CropMargins top{.top = 10};
  const CropMargins all{.top = 10, .right = 20, .bottom = 30, .left = 40};
  const std::vector<std::tuple<int, CropMargins, UserRect>> cases{
      // The visual top margin removes the strip shown at the top of the displayed page.
      {0, top, {0, 0, 600, 790}},
      {90, top, {10, 0, 590, 800}},
      {180, top, {0, 10, 600, 790}},
      {270, top, {0, 0, 590, 800}},
      {-90, top, {0, 0, 590, 800}},
      {0, all, {40, 30, 540, 760}},
      {90, all, {10, 40, 560, 740}},
      {180, all, {20, 10, 540, 760}},
      {270, all, {30, 20, 560, 740}},
      // Margins beyond the page are clamped; the box keeps at least one point.
      {0, {.right = 50, .left = 700}, {600, 0, 1, 800}},
      {0, {.top = 500, .bottom = 500}, {0, 500, 600, 1}},
      {0, {}, {0, 0, 600, 800}},
  };
  for (const auto& [rotation, margins, expected] : cases)
    expectRect(cropBoxForVisualMargins(media, rotation, margins), expected, "rotation " + std::to_string(rotation));
  expectRect(cropBoxForVisualMargins({.x0 = 10, .y0 = 20, .width = 600, .height = 800}, 0, all), {50, 50, 540, 760}, "media box origin");
}

TEST(PageGeometry, CropMarginsComeFromViewUnitsOrArePointsWithoutAView) {
  const CropMargins margins{.top = 40, .right = 20, .bottom = 0, .left = 8};
  const auto scaled = cropMarginsInPoints(margins, 600, 800, {.baseWidth = 800, .baseHeight = 800});
  EXPECT_DOUBLE_EQ(scaled.left, 6);
  EXPECT_DOUBLE_EQ(scaled.right, 15);
  EXPECT_DOUBLE_EQ(scaled.top, 40);
  const auto unscaled = cropMarginsInPoints(margins, 600, 800, {});
  EXPECT_DOUBLE_EQ(unscaled.left, 8);
  EXPECT_DOUBLE_EQ(unscaled.top, 40);
}

}  // namespace
}  // namespace corvex::exporting
