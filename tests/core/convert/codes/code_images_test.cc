/*
 * Tests the QR code and CODE128 barcode pictures. Each generated PNG is decoded to pixels, its
 * layout is measured from the dark pixels, and its value is read back by zbarimg and by the
 * program's own scanner. The measurements rest on inkBox, which bounds the pixels darker than
 * mid-grey, and layoutOf, which derives the module size from the top left finder pattern. Barcode
 * tests pass the embedded store's font files through withFonts because the value printed under the
 * bars needs a font; the refusal tests check the exact sentences for blank values, unsupported
 * input and a missing font.
 */
#include "core/convert/codes/code_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/convert/codes/code_scan.h"
#include "core/util/error.h"
#include "tests/core/convert/codes/code_fixtures.h"

namespace corvex::codes {
namespace {

using testing::decodePng;
using testing::Picture;
using testing::zbarSymbols;

// The default argument lets a test add fonts to default options or to its own, as in
// withFonts({.displayValue = false}).
BarcodeOptions withFonts(BarcodeOptions options = {}) {
  options.fontFiles = fonts::fontFilesFromStore(assets::embeddedStore());
  return options;
}

// Reads only the red byte and counts values below 128 as dark; x and y must lie inside the
// picture.
bool dark(const Picture& picture, int x, int y) { return picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4] < 128; }

// The box around the dark pixels of rows [top, bottom): {left, top, right, bottom} (exclusive ends),
// or all -1 when there is none.
std::array<int, 4> inkBox(const Picture& picture, int top = 0, int bottom = -1) {
  // A negative bottom means the picture's full height.
  if (bottom < 0) bottom = picture.height;
  // Starts inverted, with left and top at the far edges and right and bottom at -1, so the first
  // dark pixel sets all four; right and bottom end one past the pixel, e.g. a single dark pixel at
  // (5, 3) gives {5, 3, 6, 4}.
  std::array<int, 4> box{picture.width, picture.height, -1, -1};
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (dark(picture, x, y)) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
  // right still at -1 means no dark pixel was found; callers test the first entry for -1.
  if (box[2] < 0) return {-1, -1, -1, -1};
  return box;
}

// A QR code's layout read from its picture: the side of one module in pixels (the top left finder
// pattern is 7 modules wide), the symbol's modules and its offset from the picture's edge.
struct QrLayout {
  int moduleSide = 0;
  int modules = 0;
  int left = 0;
  int top = 0;
};
QrLayout layoutOf(const Picture& picture) {
  const auto box = inkBox(picture);
  int finderRun = 0;
  while (dark(picture, box[0] + finderRun, box[1])) ++finderRun;
  const int side = finderRun / 7;
  // Integer division, so the results are exact only when each module is drawn as a whole number of
  // pixels.
  return {.moduleSide = side, .modules = (box[2] - box[0]) / side, .left = box[0], .top = box[1]};
}

std::vector<FoundCode> scanPng(const std::vector<uint8_t>& png) {
  const Picture picture = decodePng(png);
  return scanImageDataForCodes(picture.rgba, picture.width, picture.height);
}

struct QrCase {
  const char* name;
  std::string value;
  QrCodeOptions options;
};

class QrCodePictures : public ::testing::TestWithParam<QrCase> {};

TEST_P(QrCodePictures, AreExactlyAsWideAsAskedAndReadBackByOutsideAndOwnReaders) {
  const auto& [name, value, options] = GetParam();
  const CodeImage image = generateQrCode(value, options);
  const Picture picture = decodePng(image.png);
  EXPECT_EQ(picture.width, options.width);
  EXPECT_EQ(picture.height, options.width);
  EXPECT_EQ(image.width, picture.width);
  EXPECT_EQ(image.height, picture.height);

  // The largest whole module size that leaves the margin, the symbol centred.
  const QrLayout layout = layoutOf(picture);
  // The module side must be the largest whole number that fits the symbol and both margins, e.g.
  // 25 modules with margin 4 in 300 pixels is 33 modules across, side 300 / 33 = 9, a 225-pixel
  // symbol and a left offset of 37.5, so 37 or 38.
  const int withMargin = layout.modules + 2 * options.margin;
  EXPECT_EQ(layout.moduleSide, options.width / withMargin);
  EXPECT_GE(layout.left, options.margin * layout.moduleSide);
  EXPECT_NEAR(layout.left, (options.width - layout.modules * layout.moduleSide) / 2.0, 0.5);
  // Equal left and top offsets mean the symbol is centred vertically the same way, since the
  // picture is square.
  EXPECT_EQ(layout.left, layout.top);

  // zbarimg must find exactly the one value, and so must the program's own scanner, which also
  // names the format.
  EXPECT_EQ(zbarSymbols(image.png), std::vector<std::string>{value});
  const auto found = scanPng(image.png);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, value);
  EXPECT_EQ(found[0].format, "QR_CODE");
}

INSTANTIATE_TEST_SUITE_P(
    Values, QrCodePictures,
    ::testing::Values(QrCase{"Address", "https://corvexpdf.example/docs?id=42&lang=en", {}},
                      QrCase{"SentenceWithSpaces", "Invoice 2024-117, paid in full.", {}}, QrCase{"NonLatinText", "Größe: 42 — 東京", {}},
                      QrCase{"NarrowWideMargin", "Narrow picture", {.width = 300, .margin = 4, .errorCorrectionLevel = "M"}},
                      QrCase{"HighCorrection", "Damaged labels stay readable", {.width = 512, .margin = 2, .errorCorrectionLevel = "H"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The long value makes the module counts differ across levels: the sorted check means more
// correction never needs fewer modules, and L must need strictly fewer than H.
TEST(QrCodeErrorCorrection, StrongerLevelsNeedAtLeastAsManyModules) {
  const std::string value = "https://corvexpdf.example/a/fairly/long/address/that/fills/a/symbol?with=query&and=more";
  std::vector<int> modules;
  for (const char* level : {"L", "M", "Q", "H"})
    modules.push_back(layoutOf(decodePng(generateQrCodePng(value, {.width = 512, .margin = 2, .errorCorrectionLevel = level}))).modules);
  EXPECT_TRUE(std::ranges::is_sorted(modules));
  EXPECT_LT(modules.front(), modules.back());
  // The default is "M".
  EXPECT_EQ(layoutOf(decodePng(generateQrCodePng(value))).modules, modules[1]);
}

TEST(QrCodeErrorCorrection, AnUnknownLevelIsRefused) {
  try {
    generateQrCodePng("x", {.width = 512, .margin = 2, .errorCorrectionLevel = "Z"});
    FAIL() << "an unknown level was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Unknown QR code error correction level: Z (use L, M, Q or H).");
  }
}

struct BlankCase {
  const char* name;
  std::string value;
};

class BlankValues : public ::testing::TestWithParam<BlankCase> {};

// Each value is blank by some kind of whitespace, including the no-break space; both generators
// must refuse it, each with its own sentence.
TEST_P(BlankValues, AreRefusedWithTheSentenceOfEachKind) {
  const std::string& value = GetParam().value;
  try {
    generateQrCodePng(value);
    FAIL() << "a blank QR code value was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "QR code value is required.");
  }
  try {
    generateBarcodePng(value, withFonts());
    FAIL() << "a blank barcode value was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Barcode value is required.");
  }
}

INSTANTIATE_TEST_SUITE_P(Values, BlankValues,
                         ::testing::Values(BlankCase{"Empty", ""}, BlankCase{"Spaces", "   "}, BlankCase{"TabsAndLineFeeds", "\t\n\r "},
                                           BlankCase{"NoBreakSpace", "\u00a0"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(BarcodePictures, HaveTheBarsTheValueAndTheMarginsWhereTheyBelong) {
  const std::string value = "CORVEX-2024";
  const CodeImage image = generateBarcode(value, withFonts());
  const Picture picture = decodePng(image.png);
  EXPECT_EQ(image.width, picture.width);
  EXPECT_EQ(image.height, picture.height);
  // margin, bars, text margin and the text's line, margin
  EXPECT_EQ(picture.height, 10 + 96 + 2 + 20 + 10);

  // Only the rows of the top margin and the 96 bar rows, so the printed value below is left out of
  // the box.
  const auto bars = inkBox(picture, 0, 10 + 96);
  EXPECT_EQ(bars[0], 10);
  EXPECT_EQ(bars[1], 10);
  EXPECT_EQ(bars[3], 10 + 96);
  EXPECT_EQ(picture.width - bars[2], 10);
  // Bars are whole modules of 2 pixels: CODE128 is 11 modules a symbol and 13 for the stop.
  EXPECT_EQ((bars[2] - bars[0]) % 2, 0);
  // Once the 13-module stop is removed, the rest must be whole 11-module symbols, e.g. 156 modules
  // gives (156 - 13) / 11 = 13 symbols.
  EXPECT_EQ(((bars[2] - bars[0]) / 2 - 13) % 11, 0);
  // Column 10 is dark on every bar row: the first bar starts exactly at the margin and runs the
  // full bar height.
  for (int y = 10; y < 106; ++y) EXPECT_TRUE(dark(picture, 10, y)) << y;

  // The value: 11 characters of the 20-pixel monospace face (12 pixels each), centred under the bars.
  const auto text = inkBox(picture, 10 + 96, picture.height);
  ASSERT_GE(text[0], 0) << "no value under the bars";
  EXPECT_GE(text[1], 10 + 96 + 2);
  // Loose bounds that allow for glyph side bearings: wider than ten glyphs less 4 pixels, no wider
  // than eleven glyphs plus 2.
  EXPECT_GT(text[2] - text[0], 10 * 12 - 4);
  EXPECT_LE(text[2] - text[0], 11 * 12 + 2);
  // The text's centre must lie within 3 pixels of the picture's centre.
  EXPECT_NEAR((text[0] + text[2]) / 2.0, picture.width / 2.0, 3);

  EXPECT_EQ(zbarSymbols(image.png), std::vector<std::string>{value});
  const auto found = scanPng(image.png);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, value);
  EXPECT_EQ(found[0].format, "CODE_128");
}

TEST(BarcodePictures, WithoutTheValueEndAfterTheBarsAndTheMargin) {
  const Picture picture = decodePng(generateBarcodePng("A-1", withFonts({.displayValue = false})));
  // Without the value, the picture is margin, bars and margin only, and the rows below the bars
  // hold no dark pixel.
  EXPECT_EQ(picture.height, 10 + 96 + 10);
  EXPECT_EQ(inkBox(picture, 10 + 96, picture.height)[0], -1);
  // No font is needed then.
  EXPECT_NO_THROW(generateBarcodePng("A-1", {.displayValue = false}));
}

TEST(BarcodePictures, AValueWiderThanTheBarsWidensThePictureAndCentresTheBars) {
  const std::string digits = "12345678901234";  // CODE128 writes digit pairs: short bars, long text
  // A bar width of 1 makes each module one pixel, so the bars end up narrower than the
  // 14-character text.
  const Picture picture = decodePng(generateBarcodePng(digits, withFonts({.width = 1})));
  const auto bars = inkBox(picture, 0, 10 + 96);
  const auto text = inkBox(picture, 10 + 96, picture.height);
  EXPECT_GT(text[2] - text[0], bars[2] - bars[0]);
  // The picture's width then follows the text: 14 glyphs of 12 pixels plus a 10-pixel margin on
  // each side, 188 pixels.
  EXPECT_EQ(picture.width, 14 * 12 + 2 * 10);
  EXPECT_NEAR((bars[0] + bars[2]) / 2.0, picture.width / 2.0, 1);
  // The measured picture is encoded again, so zbarimg reads the same pixels that were measured
  // above.
  EXPECT_EQ(zbarSymbols(testing::encodePicturePng(picture)), std::vector<std::string>{digits});
}

struct RefusedBarcodeCase {
  const char* name;
  std::string value;
  BarcodeOptions options;
  std::string expected;
};

class RefusedBarcodes : public ::testing::TestWithParam<RefusedBarcodeCase> {};

TEST_P(RefusedBarcodes, FailWithAClearReason) {
  const auto& [name, value, options, expected] = GetParam();
  try {
    generateBarcodePng(value, withFonts(options));
    FAIL() << "the barcode was drawn";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), expected);
  }
}

// Each expected sentence names the specific problem; the 81-character value is one over the
// 80-character limit that its message states.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedBarcodes,
    ::testing::Values(
        RefusedBarcodeCase{
            "LettersBeyondAscii", "naïve", {}, "CODE128 cannot encode this value: it writes ASCII characters only, not \"ï\"."},
        RefusedBarcodeCase{"TooLong",
                           std::string(81, 'A'),
                           {},
                           "CODE128 cannot encode this value: Contents length should be between 1 and 80 characters."},
        RefusedBarcodeCase{"OtherFormat", "123", {.format = "EAN13"}, "Unsupported barcode format: EAN13 (CODE128 is the one written)."},
        RefusedBarcodeCase{"ZeroBarWidth", "123", {.width = 0}, "The bar width must be 1 to 32, not 0."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Default options carry no font files but still print the value, so drawing the text fails, and
// the message names the font path it needed.
TEST(BarcodePictures, WithoutTheFontListTheValueCannotBePrinted) {
  try {
    generateBarcodePng("A-1");
    FAIL() << "drawn without a font";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The barcode's text could not be drawn: the font /fonts/courier/regular.ttf is not available.");
  }
}

}  // namespace
}  // namespace corvex::codes
