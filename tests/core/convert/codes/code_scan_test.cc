/*
 * Tests the single-raster code scanner, starting with worked-value tables for the luminance,
 * padding, bounds and key helpers. It then runs scanImageDataForCodes on white RGBA rasters with
 * generated QR and CODE_128 pictures pasted at known pixel places, and checks the JSON form of
 * found codes. Fixture pictures are PNGs from the code-image generators decoded back to RGBA, so a
 * scan reads exactly the pixels the generator drew. Found bounds are fractions of the raster, so
 * holds() scales them back to pixels to check that a box covers a pasted symbol.
 */
#include "core/convert/codes/code_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/convert/codes/code_images.h"
#include "core/util/error.h"
#include "tests/core/convert/codes/code_fixtures.h"

namespace corvex::codes {
namespace {

using testing::decodePng;
using testing::paste;
using testing::Picture;
using testing::whitePicture;

// Generates a QR PNG at the given pixel width (256 by default) and decodes it to RGBA, so tests
// paste the generator's exact pixels.
Picture qrPicture(const std::string& value, int width = 256) { return decodePng(generateQrCodePng(value, {.width = width})); }

Picture barcodePicture(const std::string& value) {
  // Barcode pictures are given font files from the embedded asset store; the PNG is then decoded
  // to RGBA like the QR pictures.
  return decodePng(generateBarcodePng(value, {.fontFiles = fonts::fontFilesFromStore(assets::embeddedStore())}));
}

std::vector<FoundCode> scan(const Picture& picture, CodeScanOptions options = {}) {
  // Passes the picture's own width and height with its bytes, so the scanner's size check always
  // holds for these fixtures.
  return scanImageDataForCodes(picture.rgba, picture.width, picture.height, options);
}

// True when the bounds (fractions) hold the pixel rectangle [x, x + width) × [y, y + height).
bool holds(const FoundCode& code, const Picture& raster, int x, int y, int width, int height) {
  // bounds is {left, top, width, height} as fractions; each edge is scaled to pixels and must lie
  // at or outside the rectangle, so a box that overreaches still passes.
  const auto& b = code.bounds;
  return b[0] * raster.width <= x && b[1] * raster.height <= y && (b[0] + b[2]) * raster.width >= x + width &&
         (b[1] + b[3]) * raster.height >= y + height;
}

struct LuminanceCase {
  const char* name;
  uint8_t r, g, b;
  uint8_t expected;
};

class Luminance : public ::testing::TestWithParam<LuminanceCase> {};

// The cases put green's weight highest and blue's lowest, give equal channels back unchanged (128
// stays 128), and keep white and black at the ends of the range.
TEST_P(Luminance, WeighsTheChannelsAndTruncates) {
  const auto& c = GetParam();
  EXPECT_EQ(codeLuminance(c.r, c.g, c.b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, Luminance,
                         ::testing::Values(LuminanceCase{"White", 255, 255, 255, 255}, LuminanceCase{"Black", 0, 0, 0, 0},
                                           LuminanceCase{"Red", 255, 0, 0, 76}, LuminanceCase{"Green", 0, 255, 0, 149},
                                           LuminanceCase{"Blue", 0, 0, 255, 29}, LuminanceCase{"MidGrey", 128, 128, 128, 128},
                                           LuminanceCase{"Orange", 255, 165, 0, 173}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct PaddingCase {
  const char* name;
  int width, height;
  int expected;
};

class Padding : public ::testing::TestWithParam<PaddingCase> {};

// Worked cases: 2% of 100 is 2, raised to the floor of 6; 300 × 1000 uses its 300 side, giving 6;
// 400 gives 8; 525 gives 10.5, which rounds up to 11; 1700 × 2200 gives 34.
TEST_P(Padding, IsTwoPercentOfTheShorterSideAndAtLeastSix) {
  const auto& c = GetParam();
  EXPECT_EQ(scanPadding(c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, Padding,
                         ::testing::Values(PaddingCase{"SmallRaster", 100, 100, 6}, PaddingCase{"ShortSideDecides", 300, 1000, 6},
                                           PaddingCase{"JustAboveSix", 400, 400, 8}, PaddingCase{"HalfRoundsUp", 525, 900, 11},
                                           PaddingCase{"PageAt200Dpi", 1700, 2200, 34}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct BoundsCase {
  const char* name;
  std::vector<std::array<double, 2>> points;
  int width, height;
  std::array<double, 4> expected;
};

class Bounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(Bounds, WidenThePointsByThePaddingWithinTheRaster) {
  const auto& c = GetParam();
  // Expected values are {left, top, width, height} as fractions of the raster, compared to within
  // 1e-12.
  const auto bounds = paddedCodeBounds(c.points, c.width, c.height);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(bounds[i], c.expected[i], 1e-12) << i;
}

// ClippedAtTheEdges: 3 − 8 = −5 is clamped to 0 and 396 + 8 = 404 to 400, leaving 108 × 108
// pixels. OnePoint pads (10, 10) by 6 into 4..16. With no points the box is the whole raster.
INSTANTIATE_TEST_SUITE_P(
    Values, Bounds,
    ::testing::Values(
        // padding 6: x 44..156, y 94..206
        BoundsCase{"Inside", {{50, 100}, {150, 100}, {150, 200}, {50, 200}}, 200, 300, {44.0 / 200, 94.0 / 300, 112.0 / 200, 112.0 / 300}},
        // padding 8 on a 400 × 400 raster, clipped at the left and bottom edges
        BoundsCase{"ClippedAtTheEdges", {{3, 300}, {100, 396}}, 400, 400, {0, 292.0 / 400, 108.0 / 400, 108.0 / 400}},
        BoundsCase{"OnePoint", {{10, 10}}, 100, 100, {4.0 / 100, 4.0 / 100, 12.0 / 100, 12.0 / 100}},
        BoundsCase{"NoPoints", {}, 100, 100, {0, 0, 1, 1}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FoundCodeKey, JoinsFormatTextAndBoundsToFourDecimals) {
  // The key joins format, text and the four bounds at four decimals with colons: 0.30004 gives
  // 0.3000 and 0.123456 rounds to 0.1235, while the colon inside the text stays as it is.
  const FoundCode code{.page = 3, .text = "a:b", .format = "QR_CODE", .bounds = {0.1, 0.2, 0.30004, 0.123456}, .points = {}};
  EXPECT_EQ(foundCodeKey(code), "QR_CODE:a:b:0.1000:0.2000:0.3000:0.1235");
}

TEST(Scan, FindsTheSameCodeTwiceWhenItStandsAtTwoPlaces) {
  Picture raster = whitePicture(1000, 600);
  // One 256-pixel QR picture is pasted twice on a 1000 × 600 raster; both reads must be kept
  // because their bounds, and so their keys, differ.
  const Picture code = qrPicture("https://corvexpdf.example/twice");
  paste(raster, code, 40, 60);
  paste(raster, code, 650, 300);
  const auto found = scan(raster);
  ASSERT_EQ(found.size(), 2u);
  for (const auto& c : found) {
    EXPECT_EQ(c.text, "https://corvexpdf.example/twice");
    EXPECT_EQ(c.format, "QR_CODE");
    EXPECT_EQ(c.points.size(), 4u);
  }
  EXPECT_NE(foundCodeKey(found[0]), foundCodeKey(found[1]));
  // Each box holds one whole symbol (its quiet zone aside).
  const int quiet = 2 * (256 / 29);  // at most the margin of a small symbol
  // The test does not fix the scan order, so the codes are told apart by their left edges; the
  // last check requires the two boxes not to overlap horizontally.
  const bool firstIsLeft = found[0].bounds[0] < found[1].bounds[0];
  const auto& left = firstIsLeft ? found[0] : found[1];
  const auto& right = firstIsLeft ? found[1] : found[0];
  EXPECT_TRUE(holds(left, raster, 40 + quiet, 60 + quiet, 256 - 2 * quiet, 256 - 2 * quiet));
  EXPECT_TRUE(holds(right, raster, 650 + quiet, 300 + quiet, 256 - 2 * quiet, 256 - 2 * quiet));
  EXPECT_LT(left.bounds[0] + left.bounds[2], right.bounds[0]);
}

TEST(Scan, TheSameSymbolAtTheSamePlaceHasTheSameKeyAndAMovedOneAnother) {
  // A decode that found a symbol where one was already recorded ends the scan; the key is what
  // tells "the same place" apart: equal for the same symbol read again, different once it moves.
  Picture raster = whitePicture(600, 600);
  const Picture code = qrPicture("same place");
  paste(raster, code, 100, 100);
  // maxCodes = 1 limits each scan to one code, so the two keys can be compared directly.
  const auto once = scan(raster, {.maxCodes = 1});
  const auto again = scan(raster, {.maxCodes = 1});
  ASSERT_EQ(once.size(), 1u);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(foundCodeKey(once[0]), foundCodeKey(again[0]));

  Picture moved = whitePicture(600, 600);
  // Moving the symbol 8 pixels right shifts the left fraction by 8 / 600 ≈ 0.0133, well within the
  // key's four decimals.
  paste(moved, code, 108, 100);
  const auto elsewhere = scan(moved, {.maxCodes = 1});
  ASSERT_EQ(elsewhere.size(), 1u);
  EXPECT_NE(foundCodeKey(once[0]), foundCodeKey(elsewhere[0]));
}

TEST(Scan, FindsEveryKindOnOneRasterUpToTheLimit) {
  Picture raster = whitePicture(1100, 700);
  paste(raster, qrPicture("first QR"), 20, 20);
  paste(raster, qrPicture("second QR"), 700, 20);
  const Picture barcode = barcodePicture("CVX-0042");
  paste(raster, barcode, 300, 450);

  const auto all = scan(raster);
  std::multiset<std::string> seen;
  // A multiset compares the codes regardless of order, yet still catches a code reported twice.
  for (const auto& c : all) seen.insert(c.format + " " + c.text);
  EXPECT_EQ(seen, (std::multiset<std::string>{"QR_CODE first QR", "QR_CODE second QR", "CODE_128 CVX-0042"}));
  // The barcode's box spans its bars' height, so it is reported once.
  const auto bar = std::ranges::find(all, std::string("CODE_128"), &FoundCode::format);
  ASSERT_NE(bar, all.end());
  // The barcode's box must reach the full height of its bars, not only the rows that were decoded.
  EXPECT_TRUE(holds(*bar, raster, 300 + 12, 450 + 12, barcode.width - 24, 96 - 4));

  // maxCodes caps the result: 2 of the 3 codes, and 0 gives an empty list.
  EXPECT_EQ(scan(raster, {.maxCodes = 2}).size(), 2u);
  EXPECT_TRUE(scan(raster, {.maxCodes = 0}).empty());
}

TEST(Scan, ABarcodeOnATallRasterIsReportedOnceWithItsWholeHeight) {
  // A page at 200 dpi is over 2000 rows tall: the decoder skips rows there, yet the barcode's box
  // still covers its bars, so painting it out removes it in one go.
  Picture raster = whitePicture(900, 2200);
  const Picture barcode = barcodePicture("TALL-PAGE-7");
  // The barcode sits at row 1500 of 2200; padding on this raster is 2% of 900, that is 18 pixels.
  paste(raster, barcode, 200, 1500);
  const auto found = scan(raster);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "TALL-PAGE-7");
  // This is the same inset check as on the small raster: the box must still span the bars although
  // rows were skipped.
  EXPECT_TRUE(holds(found[0], raster, 200 + 12, 1500 + 12, barcode.width - 24, 96 - 4));
}

TEST(Scan, IgnoresAlphaAndFindsNothingOnABlankRaster) {
  Picture raster = whitePicture(400, 400);
  // A plain white raster yields no codes.
  EXPECT_TRUE(scan(raster).empty());
  paste(raster, qrPicture("alpha ignored"), 50, 50);
  // Byte 3 and every fourth byte after it is an RGBA pixel's alpha; with every alpha set to 0 the
  // QR code is still read, so only the colour channels count.
  for (size_t i = 3; i < raster.rgba.size(); i += 4) raster.rgba[i] = 0;
  const auto found = scan(raster);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "alpha ignored");
}

TEST(Scan, RefusesPixelsThatDoNotMatchTheSize) {
  // This is one byte short of 10 × 10 × 4 = 400.
  const std::vector<uint8_t> pixels(10 * 10 * 4 - 1, 255);
  try {
    // Must throw before scanning, with a message naming both the given and the needed byte counts.
    scanImageDataForCodes(pixels, 10, 10);
    FAIL() << "a short raster was scanned";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The raster to scan for codes holds 399 bytes; 10 × 10 RGBA pixels need 400.");
  }
}

TEST(FoundCodesJson, ListsThePageOnlyForPages) {
  // Page 0 marks a code from a bare raster, and its JSON has no page key; the page-2 code keeps
  // page, text, format, bounds and points.
  const std::vector<FoundCode> codes{
      {.page = 0, .text = "raster", .format = "QR_CODE", .bounds = {0, 0, 1, 1}, .points = {}},
      {.page = 2, .text = "page", .format = "CODE_128", .bounds = {0.1, 0.2, 0.3, 0.4}, .points = {{0.15, 0.25}, {0.35, 0.25}}}};
  const auto json = foundCodesJson(codes);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_FALSE(json[0].contains("page"));
  // Empty points still serialise as an empty array rather than being left out.
  EXPECT_EQ(json[0]["points"], nlohmann::json::array());
  EXPECT_EQ(json[1]["page"], 2);
  EXPECT_EQ(json[1]["text"], "page");
  EXPECT_EQ(json[1]["format"], "CODE_128");
  EXPECT_EQ(json[1]["bounds"], nlohmann::json({0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(json[1]["points"], nlohmann::json({{0.15, 0.25}, {0.35, 0.25}}));
}

}  // namespace
}  // namespace corvex::codes
