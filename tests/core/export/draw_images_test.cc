/*
 * Tests the export's image drawing from end to end. Each test builds an ExportRequest with picture
 * or signature elements, exports a blank page through the probe helpers and samples colours of the
 * rendered page at chosen points. Image bytes come from a PNG encoded in memory, from files that
 * ImageMagick's convert writes to a temporary file, or from a PNG assembled chunk by chunk. The
 * written PDF is also opened with qpdf to count how many image streams were embedded.
 */
#include "core/export/draw_images.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/core/export/drawing_probe.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using probe::near;
using probe::Rgb;
using probe::WHITE;

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};
// Matches convertedImage's default canvas colour #00c000, so green probes compare against what
// ImageMagick painted.
constexpr Rgb GREEN{0, 192, 0};

// Two pixels: red on the left, blue on the right, so a mirrored or turned image shows.
std::vector<uint8_t> redBluePng() { return probe::encodePng(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}); }

// An image written by ImageMagick from a 20 × 20 green canvas (`colour` overrides it).
std::vector<uint8_t> convertedImage(const std::vector<std::string>& options, const std::string& output,
                                    const std::string& colour = "#00c000") {
  testing::TempFile file;
  // The xc: source paints a plain canvas of the given size and colour; the caller's options follow
  // it, so they act on that canvas.
  std::vector<std::string> arguments{"convert", "-size", "20x20", "xc:" + colour};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // The format prefix, such as PNG8: or JPEG:, picks the encoder whatever the temporary file is
  // called.
  arguments.push_back(output + ":" + file.path());
  int status = -1;
  testing::runProgram(arguments, &status);
  // A failed conversion is reported with its format, but the test carries on with whatever the
  // file holds.
  EXPECT_EQ(status, 0) << output;
  return util::readWholeFile(file.path());
}

// A PNG that claims 20000 × 10000 pixels and carries no image data.
std::vector<uint8_t> hugePngHeader() {
  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Appends one chunk: a four-byte big-endian length, the four-letter type, the data, then a CRC
  // over type and data only, which is why the CRC starts at `start`, after the length.
  const auto chunk = [&png](const char* type, const std::vector<uint8_t>& data) {
    for (const int shift : {24, 16, 8, 0}) png.push_back(static_cast<uint8_t>(data.size() >> shift));
    const auto start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const auto crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
    for (const int shift : {24, 16, 8, 0}) png.push_back(static_cast<uint8_t>(crc >> shift));
  };
  // Width bytes 0x4e20 give 20000 and height bytes 0x2710 give 10000, followed by bit depth 8,
  // colour type 2 (RGB) and zero compression, filter and interlace, so the header itself is well
  // formed.
  chunk("IHDR", {0, 0, 0x4e, 0x20, 0, 0, 0x27, 0x10, 8, 2, 0, 0, 0});
  // An empty IDAT: there are no pixels to decode, so only the size can be judged.
  chunk("IDAT", {});
  chunk("IEND", {});
  return png;
}

// Counts every stream whose dictionary has /Subtype /Image; a soft mask is itself such a stream,
// so an image with alpha would count twice.
int imageObjectCount(const std::vector<uint8_t>& pdf) {
  QPDF qpdf;
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  int count = 0;
  for (auto& object : qpdf.getAllObjects())
    if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) ++count;
  return count;
}

TEST(DrawImages, PlacesPicturesAndSignaturesUprightInTheirDisplayBoxesOnEveryRotation) {
  const auto png = probe::dataUrl("image/png", redBluePng());
  for (const auto& rotation : probe::rotationCases()) {
    for (const double turn : {0.0, 90.0}) {
      SCOPED_TRACE(probe::describe(rotation) + ", element rotation " + std::to_string(turn));
      auto request = probe::requestFor(rotation);
      // The picture box is 200 × 100 around (200, 250): x 140 and 260 fall in its left and right
      // halves, x 90 lies left of it and y 310 below it.
      request.elements.images[1] = {{.box = {.x = 100, .y = 200, .width = 200, .height = 100}, .rotation = turn, .data = {.dataUrl = png}}};
      request.elements.signatures[1] = {{.box = {.x = 400, .y = 600, .width = 100, .height = 50}, .data = {.dataUrl = png}}};
      const auto rendered = probe::exportAndRender(probe::blankPage(rotation.own), request);
      EXPECT_TRUE(rendered.result.warnings.empty());
      if (turn == 0) {
        EXPECT_TRUE(near(rendered.at(0, 140, 250), RED)) << probe::describe(rendered.at(0, 140, 250));
        EXPECT_TRUE(near(rendered.at(0, 260, 250), BLUE));
        EXPECT_TRUE(near(rendered.at(0, 90, 250), WHITE));
        EXPECT_TRUE(near(rendered.at(0, 200, 310), WHITE));
      } else {
        // Turned clockwise about its centre (200, 250): the left (red) half is now on top.
        EXPECT_TRUE(near(rendered.at(0, 200, 180), RED)) << probe::describe(rendered.at(0, 200, 180));
        EXPECT_TRUE(near(rendered.at(0, 200, 320), BLUE));
        // After the turn the box spans x 150 to 250, so x 120, inside the unturned box, is now
        // outside it.
        EXPECT_TRUE(near(rendered.at(0, 120, 250), WHITE));
      }
      // The signature box runs from x 400 to 500 and y 600 to 650 and has no rotation of its own.
      EXPECT_TRUE(near(rendered.at(0, 420, 625), RED));
      EXPECT_TRUE(near(rendered.at(0, 480, 625), BLUE));
      // The same bytes placed twice are embedded once, without a soft mask: every pixel is opaque.
      EXPECT_EQ(imageObjectCount(rendered.result.pdf), 1);
    }
  }
}

TEST(DrawImages, EmbedsPngOfEveryKindAndJpegsIncludingAdobeCmyk) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ImageFormat format;
    Rgb expected;
  };
  // Expected colours are what the page shows: a fully transparent PNG leaves the white page, and
  // black at alpha 128 over white comes out near 127.
  const std::vector<Case> cases{
      {"palette PNG", convertedImage({}, "PNG8"), ImageFormat::Png, GREEN},
      {"16-bit PNG", convertedImage({}, "PNG48"), ImageFormat::Png, GREEN},
      {"interlaced PNG", convertedImage({"-interlace", "PNG"}, "PNG24"), ImageFormat::Png, GREEN},
      {"grey PNG", convertedImage({"-colorspace", "Gray"}, "PNG", "#808080"), ImageFormat::Png, {128, 128, 128}},
      {"transparent PNG", convertedImage({}, "PNG32", "rgba(0,192,0,0)"), ImageFormat::Png, WHITE},
      {"half-transparent grey PNG", probe::encodePng(1, 1, {0, 0, 0, 128}), ImageFormat::Png, {127, 127, 127}},
      {"RGB JPEG", convertedImage({}, "JPEG"), ImageFormat::Jpeg, GREEN},
      {"grey JPEG", convertedImage({"-colorspace", "Gray"}, "JPEG", "#808080"), ImageFormat::Jpeg, {128, 128, 128}},
      {"Adobe CMYK JPEG", convertedImage({"-colorspace", "CMYK"}, "JPEG"), ImageFormat::Jpeg, GREEN},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    auto request = probe::requestFor({});
    // The picture reads blob 0, the single entry of `blobs` below, and names its format instead of
    // carrying a MIME type.
    request.elements.images[1] = {{.box = {.x = 100, .y = 100, .width = 100, .height = 100}, .data = {.blob = 0}, .format = item.format}};
    const std::vector<std::span<const uint8_t>> blobs{item.bytes};
    const auto rendered = probe::exportAndRender(probe::blankPage(), request, 1, blobs);
    EXPECT_TRUE(rendered.result.warnings.empty()) << (rendered.result.warnings.empty() ? "" : rendered.result.warnings[0]);
    // A tolerance of 40 allows for JPEG loss and for the conversion of grey and CMYK data.
    EXPECT_TRUE(near(rendered.at(0, 150, 150), item.expected, 40)) << probe::describe(rendered.at(0, 150, 150));
  }
}

TEST(DrawImages, SkipsAPictureThatIsNeitherPngNorJpegAndDrawsTheRestOfThePage) {
  // GIF bytes serve twice: once labelled as a GIF and once mislabelled as a JPEG.
  const auto gif = convertedImage({}, "GIF");
  auto request = probe::requestFor({});
  request.elements.images[1] = {
      {.box = {.x = 100, .y = 100, .width = 100, .height = 100}, .data = {.dataUrl = probe::dataUrl("image/gif", gif)}},
      {.box = {.x = 300, .y = 100, .width = 100, .height = 100}, .data = {.dataUrl = probe::dataUrl("image/png", redBluePng())}},
      {.box = {.x = 100, .y = 300, .width = 100, .height = 100},
       .data = {.dataUrl = probe::dataUrl("image/jpeg", gif)},
       .format = ImageFormat::Jpeg},
      {.box = {.x = 300, .y = 300, .width = 100, .height = 100}, .data = {.blob = 3}},
      {.box = {.x = 300, .y = 500, .width = 100, .height = 100}, .data = {.dataUrl = probe::dataUrl("image/png", hugePngHeader())}},
  };
  // A shape placed beside the failing pictures shows that the rest of the page is still drawn.
  request.elements.shapes[1] = {
      {.type = ShapeType::Rectangle, .box = {.x = 100, .y = 500, .width = 100, .height = 100}, .fillColor = "#0000ff", .hasFill = true}};
  // No blob list is passed, so the picture pointing at blob 3 has nothing to read.
  const auto rendered = probe::exportAndRender(probe::blankPage(), request);

  // Four of the five pictures fail: the GIF, the GIF labelled as JPEG, the missing blob and the
  // oversized PNG, which is listed last and gives the last warning.
  ASSERT_EQ(rendered.result.warnings.size(), 4u);
  for (const auto& warning : rendered.result.warnings) EXPECT_TRUE(warning.starts_with("Error embedding image: ")) << warning;
  EXPECT_EQ(rendered.result.warnings[3], "Error embedding image: The image is too large to embed (20000 × 10000 pixels)");
  EXPECT_TRUE(near(rendered.at(0, 150, 150), WHITE));
  // x 320 falls in the left, red half of the valid PNG at x 300 to 400.
  EXPECT_TRUE(near(rendered.at(0, 320, 150), RED));
  // The GIF labelled as JPEG leaves its box white; nothing of it is drawn.
  EXPECT_TRUE(near(rendered.at(0, 150, 350), WHITE));
  EXPECT_TRUE(near(rendered.at(0, 150, 550), BLUE));
}

}  // namespace
}  // namespace corvex::exporting
