/*
 * Tests the image redaction planner and builder. Each test builds a one-page PDF that draws an
 * image XObject under a chosen matrix. planImageRedaction maps page-space target rectangles onto
 * the image's pixels, and buildRedactedImage turns that plan into a new image stream. The tests
 * check the replacement's decoded samples and dictionary, and render the page with the replacement
 * drawn in the original's place. Samples are stored unfiltered, Flate, ASCII85 over Flate or
 * run-length coded, so the builder meets each filter chain. Refusal tests catch the Error thrown
 * by either step and compare its message word for word.
 */
#include "core/engine/redaction/image_redaction.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/image/jpeg_codec.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"
#include "core/render/render_document.h"
#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::redaction {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Fixtures: image streams stored the ways producers store them, drawn on a page of their own.

enum class Encoding { Stored, Flate, Ascii85Flate, RunLength };

// Writes each 4-byte group as five base-85 digits, most significant first, offset from '!', and
// ends with the "~>" end marker.
std::string ascii85(const Bytes& data) {
  std::string out;
  // A final group shorter than four bytes still yields digits. With 6 input bytes, the second pass
  // has count 2.
  for (size_t at = 0; at < data.size(); at += 4) {
    const size_t count = std::min<size_t>(4, data.size() - at);
    uint32_t group = 0;
    // The group is built big-endian, and missing trailing bytes are padded with zero.
    for (size_t k = 0; k < 4; ++k) group = group << 8 | (k < count ? data[at + k] : 0);
    // Only a full group of four zero bytes may use the 'z' shorthand. A short zero group must
    // still spell out its digits.
    if (count == 4 && group == 0) {
      out += 'z';
      continue;
    }
    char digits[5];
    // Digits are filled from the last to the first by repeated division by 85, so digits[0] is the
    // most significant.
    for (int k = 4; k >= 0; --k, group /= 85) digits[k] = static_cast<char>('!' + group % 85);
    // A padded group keeps only count + 1 digits. The two-byte tail in the example above writes
    // three characters.
    out.append(digits, count + 1);
  }
  // The "~>" end marker tells the decoder where the data ends.
  return out + "~>";
}

// Literal runs only, as simple writers produce them.
Bytes runLength(const Bytes& data) {
  // Each chunk of up to 128 bytes is preceded by a length byte of count − 1, which means "copy the
  // next count bytes". For example, 300 bytes give the headers 127, 127 and 43.
  Bytes out;
  for (size_t at = 0; at < data.size(); at += 128) {
    const size_t count = std::min<size_t>(128, data.size() - at);
    out.push_back(static_cast<uint8_t>(count - 1));
    out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + count));
  }
  // The length byte 128 marks the end of the data.
  out.push_back(128);
  return out;
}

// Describes an image before it is written. `data` holds the samples before encoding. With
// Encoding::Stored it holds the bytes as they go into the file, such as a JPEG whose /Filter comes
// from `entries`.
struct ImageSource {
  int width = 1;
  int height = 1;
  std::string entries;  // dictionary entries besides Type, Subtype, Width and Height
  Bytes data;
  // Flate is the default, so most cases exercise a decode step.
  Encoding encoding = Encoding::Flate;
};

// Encodes `data` as `encoding` asks, adds the matching /Filter, and returns a new stream. Stored
// adds no /Filter, which leaves `entries` free to name one such as /DCTDecode.
QPDFObjectHandle addImage(QPDF& qpdf, const ImageSource& source) {
  std::string stored(source.data.begin(), source.data.end());
  std::string filter;
  if (source.encoding == Encoding::Flate) {
    const Bytes flate = pdf::deflateBytes(source.data);
    stored.assign(flate.begin(), flate.end());
    filter = "/Filter /FlateDecode";
  } else if (source.encoding == Encoding::Ascii85Flate) {
    // The filter array lists ASCII85Decode before FlateDecode because the ASCII85 layer is the
    // outer one.
    stored = ascii85(pdf::deflateBytes(source.data));
    filter = "/Filter [/ASCII85Decode /FlateDecode]";
  } else if (source.encoding == Encoding::RunLength) {
    const Bytes encoded = runLength(source.data);
    stored.assign(encoded.begin(), encoded.end());
    filter = "/Filter /RunLengthDecode";
  }
  // The encoded bytes become the stream data unchanged.
  QPDFObjectHandle stream = qpdf.newStream(stored);
  QPDFObjectHandle dictionary =
      QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(source.width) + " /Height " +
                              std::to_string(source.height) + " " + filter + " " + source.entries + " >>");
  // The parsed dictionary is copied into the stream's own dictionary key by key, rather than
  // replacing that dictionary.
  for (const auto& [key, value] : dictionary.ditems()) stream.getDict().replaceKey(key, value);
  return stream;
}

// Writes the six matrix numbers, each followed by a space, so the text can go straight before
// "cm".
std::string matrixText(const Matrix& m) {
  std::string text;
  for (double value : m) text += std::to_string(value) + " ";
  return text;
}

// Holds one test document and the handles the tests need. `xObjects` is the same dictionary object
// the page's resources use, so an entry added to it later is visible to the page's content.
struct DrawnImage {
  // Each DrawnImage starts with a document of its own.
  std::shared_ptr<QPDF> pdf = corvex::testing::newPdf();
  QPDFObjectHandle page;
  QPDFObjectHandle xObjects = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle image;
  // Describes the single Do operation the page content performs, in the form planImageRedaction
  // takes.
  ImageDraw draw;
};

// A page that draws /Im1 once with `ctm`; `rotate` is the page's own /Rotate.
DrawnImage drawImage(const ImageSource& source, const Matrix& ctm, int rotate = 0) {
  DrawnImage drawn;
  drawn.image = addImage(*drawn.pdf, source);
  drawn.xObjects.replaceKey("/Im1", drawn.image);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", drawn.xObjects);
  // Wrapping the draw in q … Q keeps the matrix local to it.
  drawn.page = corvex::testing::addPage(*drawn.pdf, "q " + matrixText(ctm) + "cm /Im1 Do Q\n", resources);
  if (rotate != 0) drawn.page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
  // The ImageDraw carries the same matrix the content applies, so the plan and the later render
  // agree on where the image sits.
  drawn.draw = ImageDraw{.streamPlanIndex = 0, .operationIndex = 1, .name = "/Im1", .xObjectDict = drawn.xObjects, .ctm = ctm};
  return drawn;
}

// What the engine does with a replacement: the page draws it instead, under its own name.
render::RgbaRaster renderWithReplacement(DrawnImage& drawn, QPDFObjectHandle replacement, const std::string& content) {
  // /Im1 stays in the dictionary, so the new content can still draw the original beside the
  // replacement.
  drawn.xObjects.replaceKey("/Im1r", replacement);
  // The page's whole content is replaced by `content`.
  drawn.page.replaceKey("/Contents", drawn.pdf->newStream(content));
  const Bytes written = corvex::testing::writePdf(*drawn.pdf);
  std::string check;
  // The written file must pass qpdf's check with status 0. Otherwise the check output is attached
  // to the failure.
  EXPECT_EQ(corvex::testing::runQpdfCheck(written, &check), 0) << check;
  // Renders page 0 at scale 1, so one raster pixel is one page unit.
  return render::openRenderDocument(written)->renderPage(0, 1);
}

// The colour a render shows at a page point (page 612 × 792, scale 1), for /Rotate 0 or 90.
std::array<uint8_t, 3> renderedAt(const render::RgbaRaster& raster, Point point, int rotate) {
  // At /Rotate 0, raster rows count down from the page top: (54.5, 144.5) becomes column 54, row
  // 647.5. At /Rotate 90 the page is shown turned clockwise, so its bottom-left corner is at the
  // top-left. The raster column then follows page y, and the raster row follows page x.
  const double px = rotate == 90 ? point.y : point.x, py = rotate == 90 ? point.x : 792 - point.y;
  // Each raster pixel is four RGBA bytes. Casting a non-negative coordinate to size_t picks the
  // pixel that contains it.
  const size_t at = (static_cast<size_t>(py) * static_cast<size_t>(raster.width) + static_cast<size_t>(px)) * 4;
  return {raster.rgba[at], raster.rgba[at + 1], raster.rgba[at + 2]};
}

// Allows a few levels below 255, since rendered white need not be exact.
bool isWhite(std::array<uint8_t, 3> rgb) { return rgb[0] >= 250 && rgb[1] >= 250 && rgb[2] >= 250; }

// Returns the samples with every /Filter in the stream's chain undone.
Bytes decoded(QPDFObjectHandle stream) { return pdf::decodePdfStreamBytes(stream); }

// Runs the two steps in the order the engine needs: plan first, then build from that plan.
QPDFObjectHandle redact(const DrawnImage& drawn, const std::vector<TargetRect>& targets) {
  std::optional<ImageMutationPlan> plan = planImageRedaction(*drawn.pdf, drawn.draw, targets);
  // An empty plan means no box overlaps the draw. The tests that call this expect an overlap, so
  // an empty plan fails them loudly.
  if (!plan) throw std::logic_error("no plan");
  return buildRedactedImage(*drawn.pdf, *plan);
}

// Distinct, never white samples, so any blanked or moved pixel shows.
Bytes patternedSamples(int width, int height, int channels) {
  // Each value is 20 + (pixel × 7 + channel × 50) mod 200, which lies in 20..219. For example,
  // pixel 3, channel 1 gives 20 + 71 = 91. No sample reaches 250, so a whitened sample is never
  // mistaken for an original one.
  Bytes samples;
  for (int pixel = 0; pixel < width * height; ++pixel)
    for (int channel = 0; channel < channels; ++channel) samples.push_back(static_cast<uint8_t>(20 + (pixel * 7 + channel * 50) % 200));
  return samples;
}

// Checks every pixel: those `blank` says are covered hold `fill`, the others their original value.
void expectBlankedExactly(const Bytes& out, const Bytes& original, int width, int height, int channels, int fill,
                          const std::function<bool(int, int)>& blank, const std::string& label) {
  // The sizes must agree before the loop, which indexes both buffers by the same offset.
  ASSERT_EQ(out.size(), original.size()) << label;
  int wrong = 0;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      for (int channel = 0; channel < channels; ++channel) {
        // Samples are interleaved and row-major, with row 0 at the top of the image.
        const size_t at = (static_cast<size_t>(row) * width + column) * channels + channel;
        const int expected = blank(column, row) ? fill : original[at];
        // Only the first five mismatches are reported, but every mismatch is counted.
        if (out[at] != expected && ++wrong <= 5)
          ADD_FAILURE() << label << ": pixel (" << column << ", " << row << ") channel " << channel << " is " << int(out[at])
                        << ", expected " << expected;
      }
  EXPECT_EQ(wrong, 0) << label;
}

// ---------------------------------------------------------------------------------------------
// Upright and axis-aligned draws: whole pixel rows and columns, rounded outwards.

TEST(ImageRedaction, UprightPhotoCornerBoxWhitensExactlyTheCoveredPixelsAndStoresFlateEightBit) {
  // The matrix maps the 10 × 10 image onto page 50..150 on both axes.
  const Bytes original = patternedSamples(10, 10, 3);
  DrawnImage drawn =
      drawImage({.width = 10, .height = 10, .entries = "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true", .data = original},
                {100, 0, 0, 100, 50, 50});
  // Pixels are 10 units: the box reaches 2.3 columns from the left and 2.5 rows from the top.
  const TargetRect box{40, 125, 73, 160};
  // A single box is passed, so the plan covers one region.
  QPDFObjectHandle replacement = redact(drawn, {box});

  expectBlankedExactly(
      decoded(replacement), original, 10, 10, 3, 255, [](int column, int row) { return column < 3 && row < 3; }, "corner");
  QPDFObjectHandle dictionary = replacement.getDict();
  // The replacement comes back as an indirect object, so it can be stored in a resource
  // dictionary.
  EXPECT_TRUE(replacement.isIndirect());
  EXPECT_EQ(dictionary.getKey("/Filter").unparse(), "/FlateDecode");
  EXPECT_EQ(dictionary.getKey("/BitsPerComponent").getIntValue(), 8);
  EXPECT_EQ(dictionary.getKey("/ColorSpace").unparse(), "/DeviceRGB");
  EXPECT_EQ(dictionary.getKey("/Interpolate").unparse(), "true") << "entries the redaction does not concern stay";
  // buildRedactedImage writes a new stream and leaves the original's data untouched.
  EXPECT_EQ(decoded(drawn.image), original) << "the original stream is left for other draws";

  // The replacement is drawn with the same matrix the original used.
  const render::RgbaRaster page = renderWithReplacement(drawn, replacement, "q 100 0 0 100 50 50 cm /Im1r Do Q\n");
  // Readers smooth an enlarged image across about 6 units on each side of a pixel boundary.
  EXPECT_TRUE(isWhite(renderedAt(page, {54.5, 144.5}, 0)));
  // Column 2 spans x 70..80. At 73.5 the point lies outside the box but inside the whitened
  // column.
  EXPECT_TRUE(isWhite(renderedAt(page, {73.5, 140}, 0))) << "the rounded-out column shows white beyond the box";
  // x 84.5 lies in column 3, which the box does not reach.
  EXPECT_FALSE(isWhite(renderedAt(page, {84.5, 144.5}, 0)));
  // y 114.5 is 3.55 pixels below the image top, so it lies in row 3, which is kept.
  EXPECT_FALSE(isWhite(renderedAt(page, {54.5, 114.5}, 0)));
}

// Each case draws an 8 × 4 grey image so that its pixels are 10 units square. The expected
// selection is left, top, right and bottom, with right and bottom exclusive, and row 0 at the top.
TEST(ImageRedaction, AxisAlignedDrawsSelectRowsAndColumnsFromTheMatrixNotThePageRotation) {
  // An 8 × 4 image; every draw makes its pixels 10 units square.
  struct Case {
    const char* name;
    Matrix ctm;
    int rotate;
    TargetRect box;
    int left, top, right, bottom;  // expected selection
  };
  // Boxes are written as left, bottom, right, top. Take the mirrored case: x = 180 − 80u, so
  // column c spans x 170 − 10c .. 180 − 10c. Box x 100..125 meets columns 5 to 7, giving left 5
  // and right 8. The image top is at y 140, so box y 125..150 meets rows 0 and 1, giving top 0 and
  // bottom 2. The page-rotated cases share a matrix and box with their unrotated twins and expect
  // the same selection.
  const std::vector<Case> cases{
      {"upright", {80, 0, 0, 40, 100, 100}, 0, {90, 125, 125, 150}, 0, 0, 3, 2},
      {"mirrored left to right", {-80, 0, 0, 40, 180, 100}, 0, {90, 125, 125, 150}, 5, 0, 8, 2},
      {"upside down", {80, 0, 0, -40, 100, 140}, 0, {90, 125, 125, 150}, 0, 2, 3, 4},
      {"turned a quarter anticlockwise", {0, 80, -40, 0, 140, 100}, 0, {95, 150, 110, 190}, 5, 0, 8, 1},
      {"turned a quarter clockwise", {0, -80, 40, 0, 100, 180}, 0, {120, 95, 145, 115}, 6, 0, 8, 2},
      {"turned a quarter clockwise on a page turned back", {0, -80, 40, 0, 100, 180}, 90, {120, 95, 145, 115}, 6, 0, 8, 2},
      {"turned a quarter anticlockwise on a turned page", {0, 80, -40, 0, 140, 100}, 90, {95, 150, 110, 190}, 5, 0, 8, 1},
  };
  for (const Case& c : cases) {
    const Bytes original = patternedSamples(8, 4, 1);
    DrawnImage drawn =
        drawImage({.width = 8, .height = 4, .entries = "/ColorSpace /DeviceGray /BitsPerComponent 8", .data = original}, c.ctm, c.rotate);
    // The box is wrapped in a vector, since the planner takes a list of targets.
    std::optional<ImageMutationPlan> plan = planImageRedaction(*drawn.pdf, drawn.draw, std::vector<TargetRect>{c.box});
    ASSERT_TRUE(plan) << c.name;
    ASSERT_EQ(plan->selections.size(), 1u) << c.name;
    const PixelSelection& selection = plan->selections[0];
    // Axis-aligned draws select whole rectangles of pixels, so `exact` stays false.
    EXPECT_FALSE(selection.exact) << c.name;
    EXPECT_EQ(std::vector<int>({selection.left, selection.top, selection.right, selection.bottom}),
              std::vector<int>({c.left, c.top, c.right, c.bottom}))
        << c.name;

    QPDFObjectHandle replacement = buildRedactedImage(*drawn.pdf, *plan);
    expectBlankedExactly(
        decoded(replacement), original, 8, 4, 1, 255,
        [&](int column, int row) { return column >= c.left && column < c.right && row >= c.top && row < c.bottom; }, c.name);
    // Where the page shows the box, the image shows white; the rest of the image keeps its grey.
    // Readers smooth an enlarged image across about 6 units on each side of a pixel boundary.
    const render::RgbaRaster page = renderWithReplacement(drawn, replacement, "q " + matrixText(c.ctm) + "cm /Im1r Do Q\n");
    // The samples are taken every 2 units across `bounds`, the page area the plan reports for the
    // draw.
    const TargetRect bounds = plan->bounds;
    for (double x = bounds.left + 1; x < bounds.right; x += 2)
      for (double y = bounds.bottom + 1; y < bounds.top; y += 2) {
        // A point counts as in the box only when it is more than 7 units inside, clear of the
        // smoothing near the box's edges.
        const bool inBox = x > c.box.left + 7 && x < c.box.right - 7 && y > c.box.bottom + 7 && y < c.box.top - 7;
        // A point counts as far only when it is more than 16 units outside the box. This allows up
        // to one 10-unit pixel of rounding out plus about 6 units of smoothing.
        const bool farFromBox = x < c.box.left - 16 || x > c.box.right + 16 || y < c.box.bottom - 16 || y > c.box.top + 16;
        // Points between these two margins may render either way, so they are skipped.
        if (!inBox && !farFromBox) continue;
        EXPECT_EQ(isWhite(renderedAt(page, {x, y}, c.rotate)), inBox) << c.name << " at " << x << ", " << y;
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Turned draws: only pixels whose cells meet the box.

using Polygon = std::vector<Point>;

// Sutherland–Hodgman: the part of `polygon` inside the rectangle.
Polygon clipToRect(Polygon polygon, const TargetRect& rect) {
  // Each function is non-negative on the inner side of one rectangle edge. A point exactly on an
  // edge counts as inside.
  const std::vector<std::function<double(Point)>> insideBy{
      [&](Point p) { return p.x - rect.left; }, [&](Point p) { return rect.right - p.x; }, [&](Point p) { return p.y - rect.bottom; },
      [&](Point p) { return rect.top - p.y; }};
  for (const auto& inside : insideBy) {
    Polygon clipped;
    for (size_t k = 0; k < polygon.size(); ++k) {
      const Point from = polygon[k], to = polygon[(k + 1) % polygon.size()];
      const double a = inside(from), b = inside(to);
      // A vertex on the inner side is kept.
      if (a >= 0) clipped.push_back(from);
      // When an edge crosses the clip line, the crossing at t = a / (a − b) is added. For a = 2
      // and b = −2 that is the edge's midpoint.
      if ((a >= 0) != (b >= 0)) clipped.push_back({from.x + (to.x - from.x) * a / (a - b), from.y + (to.y - from.y) * a / (a - b)});
    }
    polygon = clipped;
    // Once nothing is left, the later clip lines cannot add anything back.
    if (polygon.empty()) break;
  }
  return polygon;
}

// Uses the shoelace formula, taking the absolute value so that vertex order does not matter. The
// square (0,0), (1,0), (1,1), (0,1) sums to 2, which gives area 1.
double area(const Polygon& polygon) {
  double twice = 0;
  for (size_t k = 0; k < polygon.size(); ++k) {
    const Point a = polygon[k], b = polygon[(k + 1) % polygon.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2;
}

TEST(ImageRedaction, TurnedDrawWhitensOnlyPixelsWhoseCellsMeetTheBox) {
  // The 200-unit image is turned 30° anticlockwise about (300, 300), so its 20 × 20 pixels are 10
  // units square but slanted.
  const double angle = 30 * std::numbers::pi / 180, size = 200;
  // The matrix is a rotation scaled by 200, laid out in the a, b, c, d order that cm takes.
  const Matrix ctm{size * std::cos(angle), size * std::sin(angle), -size * std::sin(angle), size * std::cos(angle), 300, 300};
  const int width = 20, height = 20;
  const Bytes original = patternedSamples(width, height, 3);
  struct Case {
    const char* name;
    TargetRect box;
  };
  // The first box reaches past the image's left edge. The second lies wholly over the image.
  const std::vector<Case> cases{{"box across the image's left edge", {230, 380, 290, 420}}, {"box inside the image", {310, 420, 350, 460}}};
  for (const Case& c : cases) {
    DrawnImage drawn =
        drawImage({.width = width, .height = height, .entries = "/ColorSpace /DeviceRGB /BitsPerComponent 8", .data = original}, ctm);
    std::optional<ImageMutationPlan> plan = planImageRedaction(*drawn.pdf, drawn.draw, std::vector<TargetRect>{c.box});
    ASSERT_TRUE(plan) << c.name;
    // A turned draw has no axis mapping, so the planner selects pixels cell by cell.
    EXPECT_FALSE(plan->axisMapping) << c.name;
    ASSERT_EQ(plan->selections.size(), 1u) << c.name;
    // Here the selection is exact, as opposed to the whole-rectangle selection of the axis-aligned
    // cases.
    EXPECT_TRUE(plan->selections[0].exact) << c.name;
    QPDFObjectHandle replacement = buildRedactedImage(*drawn.pdf, *plan);
    const Bytes out = decoded(replacement);

    // Each pixel's cell on the page, from the draw's matrix (row 0 at the top of the image), judged
    // by the area it shares with the box.
    int blanked = 0, undecided = 0;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) {
        Polygon cell;
        // These are the four corners of pixel (column, row) in image units.
        for (auto [u, v] : {std::pair{column, row + 1}, {column + 1, row + 1}, {column + 1, row}, {column, row}}) {
          // Rows count from the top, so image y = 1 − v / height puts row 0 at y 1.
          const double x = static_cast<double>(u) / width, y = 1 - static_cast<double>(v) / height;
          // Maps each corner as x′ = a x + c y + e and y′ = b x + d y + f.
          cell.push_back({ctm[0] * x + ctm[2] * y + ctm[4], ctm[1] * x + ctm[3] * y + ctm[5]});
        }
        const size_t at = (static_cast<size_t>(row) * width + column) * 3;
        const bool white = out[at] == 255 && out[at + 1] == 255 && out[at + 2] == 255;
        const bool kept = std::equal(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + 3),
                                     original.begin() + static_cast<long>(at));
        const TargetRect& box = c.box;
        // A cell sharing more than 1e-6 of area with the box must be white. A cell that shares no
        // area even with the box grown by 0.01 must keep its samples. Cells that only touch the
        // box within that margin are left undecided.
        if (area(clipToRect(cell, box)) > 1e-6) {
          EXPECT_TRUE(white) << c.name << ": cell inside the box at " << column << ", " << row;
          ++blanked;
        } else if (area(clipToRect(cell, {box.left - 0.01, box.bottom - 0.01, box.right + 0.01, box.top + 0.01})) == 0) {
          EXPECT_TRUE(kept) << c.name << ": cell away from the box at " << column << ", " << row;
        } else {
          // Undecided cells may go either way.
          ++undecided;
        }
      }
    // More than 15 whitened cells show that the box covers real area in both cases.
    EXPECT_GT(blanked, 15) << c.name;
    // Fewer than 3 undecided cells keep the exact check meaningful.
    EXPECT_LT(undecided, 3) << c.name;

    const render::RgbaRaster page = renderWithReplacement(drawn, replacement, "q " + matrixText(ctm) + "cm /Im1r Do Q\n");
    // Readers smooth an enlarged image across about 6 units on each side of a pixel boundary.
    for (double x = c.box.left + 7; x < c.box.right - 7; x += 3)
      for (double y = c.box.bottom + 7; y < c.box.top - 7; y += 3)
        EXPECT_TRUE(isWhite(renderedAt(page, {x, y}, 0))) << c.name << " at " << x << ", " << y;
    // The point (250, 470) maps to about u 0.21, v 0.86 in the image, inside the image and well
    // away from either box.
    EXPECT_FALSE(isWhite(renderedAt(page, {250, 470}, 0))) << c.name << ": the image outside the box keeps its colours";
  }
}

TEST(ImageRedaction, ImageDrawnTwiceGetsAReplacementOnlyForTheDrawUnderTheBox) {
  // The same 4 × 4 image is drawn twice, at x 100..140 and x 300..340.
  const Bytes original = patternedSamples(4, 4, 3);
  DrawnImage drawn = drawImage({.width = 4, .height = 4, .entries = "/ColorSpace /DeviceRGB /BitsPerComponent 8", .data = original},
                               {40, 0, 0, 40, 100, 100});
  // The second draw uses the same name and dictionary, but a later operation and its own matrix.
  const ImageDraw elsewhere{
      .streamPlanIndex = 0, .operationIndex = 5, .name = "/Im1", .xObjectDict = drawn.xObjects, .ctm = {40, 0, 0, 40, 300, 100}};
  const std::vector<TargetRect> box{{90, 90, 160, 160}};
  // The box spans x 90..160 and never reaches x 300, so the planner returns no plan.
  EXPECT_FALSE(planImageRedaction(*drawn.pdf, elsewhere, box)) << "a draw no box overlaps is left alone";
  // A box starting at x 140 meets the first draw only along its right edge, which is not an
  // overlap.
  EXPECT_FALSE(planImageRedaction(*drawn.pdf, drawn.draw, std::vector<TargetRect>{{140, 90, 160, 160}})) << "a box touching only its edge";
  QPDFObjectHandle replacement = redact(drawn, box);

  // The first draw now uses the replacement, and the second still uses /Im1.
  const render::RgbaRaster page =
      renderWithReplacement(drawn, replacement, "q 40 0 0 40 100 100 cm /Im1r Do Q q 40 0 0 40 300 100 cm /Im1 Do Q\n");
  EXPECT_TRUE(isWhite(renderedAt(page, {120, 120}, 0)));
  // The second draw must show original samples, since its stream is unchanged.
  EXPECT_FALSE(isWhite(renderedAt(page, {320, 120}, 0))) << "the other draw still shows the original";
  EXPECT_EQ(decoded(drawn.image), original);
  // The replacement is a separate object, so the original stays available to other draws.
  EXPECT_NE(replacement.getObjGen(), drawn.image.getObjGen());
}

// ---------------------------------------------------------------------------------------------
// Colour spaces and filters: a 2 × 1 image whose left pixel the box covers.

// The tables spell an ICC profile's dictionary inline; a file holds it as a stream.
void storeIccProfilesAsStreams(QPDF& qpdf, QPDFObjectHandle space) {
  // Colour spaces that are plain names have nothing to rewrite.
  if (!space.isArray()) return;
  // Only an /ICCBased array whose second item is a dictionary is rewritten.
  if (space.getArrayItem(0).isName() && space.getArrayItem(0).getName() == "/ICCBased" && space.getArrayItem(1).isDictionary()) {
    QPDFObjectHandle profile = qpdf.newStream(std::string("profile"));
    for (const auto& [key, value] : space.getArrayItem(1).ditems()) profile.getDict().replaceKey(key, value);
    // The new stream carries the inline dictionary's keys in the array's second slot.
    space.setArrayItem(1, profile);
  }
  // The recursion also reaches a profile nested inside an /Indexed base.
  for (QPDFObjectHandle item : space.aitems()) storeIccProfilesAsStreams(qpdf, item);
}

// A 2 × 1 image fills 20 × 10 units, and the box x 0..5 covers half of the left pixel, so the
// whole left pixel must come back white. The right pixel must come back converted to the output
// space.
TEST(ImageRedaction, StoredSamplesComeBackAsGreyOrRgbInTheirOwnColours) {
  struct Case {
    const char* name;
    std::string entries;
    Bytes samples;  // both pixels as stored
    Encoding encoding;
    std::string outputSpace;
    Bytes rightPixel;  // the uncovered pixel as it must come back
  };
  // CMYK (0, 128, 0, 64) in RGB: 255 × (1 − m) × (1 − k) and so on.
  const auto rgbOfCmyk = [](double c, double m, double y, double k) {
    // Each channel is rounded to the nearest integer.
    return Bytes{static_cast<uint8_t>(std::lround(255 * (1 - c) * (1 - k))), static_cast<uint8_t>(std::lround(255 * (1 - m) * (1 - k))),
                 static_cast<uint8_t>(std::lround(255 * (1 - y) * (1 - k)))};
  };
  // m = 128/255 and k = 64/255 give R = 255 × 191/255 = 191, G = 127 × 191/255 ≈ 95 and B = 191.
  const Bytes cmykRight = rgbOfCmyk(0, 128 / 255.0, 0, 64 / 255.0);
  // A Black tint of 128/255 becomes k = 128/255, so each channel is lround(127) = 127.
  const uint8_t halfBlack = static_cast<uint8_t>(std::lround(255 * (1 - 128 / 255.0)));
  // With C0 [1] and C1 [0], a tint of 51/255 = 0.2 gives grey 0.8, which is 204.
  const uint8_t lightGrey = static_cast<uint8_t>(std::lround(255 * (1 - 51 / 255.0)));
  // Palette traces: <FF000000FF80> holds FF0000 at index 0 and 00FF80 at index 1, so index 1 is
  // (0, 255, 128). Index 9 with hival 1 falls back to that same last entry. <102030> at index 2 is
  // 0x30. The CMYK palette's index 1 is (0, 128, 0, 64), which is cmykRight. The inverting Decode
  // turns (10, 20, 30) into (245, 235, 225).
  const std::vector<Case> cases{
      {"DeviceRGB", "/ColorSpace /DeviceRGB /BitsPerComponent 8", {1, 2, 3, 10, 20, 30}, Encoding::Flate, "/DeviceRGB", {10, 20, 30}},
      {"DeviceGray through ASCII85 and Flate",
       "/ColorSpace /DeviceGray /BitsPerComponent 8",
       {1, 77},
       Encoding::Ascii85Flate,
       "/DeviceGray",
       {77}},
      {"DeviceGray run-length coded", "/ColorSpace /DeviceGray /BitsPerComponent 8", {1, 66}, Encoding::RunLength, "/DeviceGray", {66}},
      {"DeviceRGB unfiltered",
       "/ColorSpace /DeviceRGB /BitsPerComponent 8",
       {1, 2, 3, 40, 50, 60},
       Encoding::Stored,
       "/DeviceRGB",
       {40, 50, 60}},
      {"DeviceCMYK becomes RGB",
       "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
       {9, 9, 9, 9, 0, 128, 0, 64},
       Encoding::Flate,
       "/DeviceRGB",
       cmykRight},
      {"ICC profile of four components becomes RGB",
       "/ColorSpace [/ICCBased << /N 4 >>] /BitsPerComponent 8",
       {9, 9, 9, 9, 0, 128, 0, 64},
       Encoding::Flate,
       "/DeviceRGB",
       cmykRight},
      {"ICC profile told by its alternate",
       "/ColorSpace [/ICCBased << /Alternate /DeviceGray >>] /BitsPerComponent 8",
       {1, 99},
       Encoding::Flate,
       "/DeviceGray",
       {99}},
      {"inverting Decode",
       "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]",
       {1, 2, 3, 10, 20, 30},
       Encoding::Flate,
       "/DeviceRGB",
       {245, 235, 225}},
      {"Indexed on RGB",
       "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF80>] /BitsPerComponent 8",
       {0, 1},
       Encoding::Flate,
       "/DeviceRGB",
       {0, 255, 128}},
      {"Indexed on grey stays grey",
       "/ColorSpace [/Indexed /DeviceGray 2 <102030>] /BitsPerComponent 8",
       {0, 2},
       Encoding::Flate,
       "/DeviceGray",
       {0x30}},
      {"Indexed on CMYK",
       "/ColorSpace [/Indexed /DeviceCMYK 1 <0000000000800040>] /BitsPerComponent 8",
       {0, 1},
       Encoding::Flate,
       "/DeviceRGB",
       cmykRight},
      {"Indexed beyond hival takes the last entry",
       "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF80>] /BitsPerComponent 8",
       {0, 9},
       Encoding::Flate,
       "/DeviceRGB",
       {0, 255, 128}},
      {"Indexed on a one-component ICC profile stays grey",
       "/ColorSpace [/Indexed [/ICCBased << /N 1 >>] 1 <1020>] /BitsPerComponent 8",
       {0, 1},
       Encoding::Flate,
       "/DeviceGray",
       {0x20}},
      {"Separation Black over CMYK",
       "/ColorSpace [/Separation /Black /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>] "
       "/BitsPerComponent 8",
       {0, 128},
       Encoding::Flate,
       "/DeviceRGB",
       {halfBlack, halfBlack, halfBlack}},
      {"Separation K over grey",
       "/ColorSpace [/Separation /K /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] >>] /BitsPerComponent 8",
       {0, 51},
       Encoding::Flate,
       "/DeviceRGB",
       {lightGrey, lightGrey, lightGrey}},
  };
  for (const Case& c : cases) {
    // The samples are encoded as each case asks, so the filter chain varies with the case.
    DrawnImage drawn =
        drawImage({.width = 2, .height = 1, .entries = c.entries, .data = c.samples, .encoding = c.encoding}, {20, 0, 0, 10, 0, 0});
    // This runs before planning, so the planner sees profiles as streams, the way a file holds
    // them.
    storeIccProfilesAsStreams(*drawn.pdf, drawn.image.getDict().getKey("/ColorSpace"));
    // Box left 0, bottom 0, right 5, top 10 covers only part of the left pixel.
    QPDFObjectHandle replacement = redact(drawn, {{0, 0, 5, 10}});
    EXPECT_EQ(replacement.getDict().getKey("/ColorSpace").unparse(), c.outputSpace) << c.name;
    // Samples come back with Decode already applied, so the replacement carries no /Decode.
    EXPECT_FALSE(replacement.getDict().hasKey("/Decode")) << c.name;
    // Every covered channel is 255, followed by the right pixel's expected values.
    Bytes expected(c.rightPixel.size(), 255);
    expected.insert(expected.end(), c.rightPixel.begin(), c.rightPixel.end());
    EXPECT_EQ(decoded(replacement), expected) << c.name;
  }
}

// A uniform 16 × 16 JPEG is drawn over 160 units, and box x 0..80 covers columns 0 to 7. Covered
// samples must be exactly 255. Kept samples may differ by up to 3, since JPEG coding is lossy.
TEST(ImageRedaction, JpegImagesAreDecodedAndStoredAgainAsFlate) {
  struct Case {
    const char* name;
    int components;
    std::string entries;
    uint8_t stored;    // every sample of the JPEG
    uint8_t expected;  // every kept sample of the replacement
  };
  // An inverting Decode turns the stored 60 into 255 − 60 = 195.
  const std::vector<Case> cases{
      {"colour photograph", 3, "/ColorSpace /DeviceRGB /BitsPerComponent 8", 90, 90},
      {"grey scan", 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", 60, 60},
      {"grey scan with an inverting Decode", 1, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", 60, 195},
  };
  for (const Case& c : cases) {
    // Every sample of the raster holds the same value, so the expected value does not depend on
    // position.
    const image::Raster raster{.width = 16, .height = 16, .components = c.components, .samples = Bytes(16 * 16 * c.components, c.stored)};
    const std::optional<Bytes> jpeg = image::encodeJpegRaster(raster, 95);
    ASSERT_TRUE(jpeg);
    // The JPEG bytes go into the file as they are, and /DCTDecode comes from the entries.
    DrawnImage drawn =
        drawImage({.width = 16, .height = 16, .entries = "/Filter /DCTDecode " + c.entries, .data = *jpeg, .encoding = Encoding::Stored},
                  {160, 0, 0, 160, 0, 0});
    // The replacement is stored as Flate.
    QPDFObjectHandle replacement = redact(drawn, {{0, 0, 80, 160}});
    EXPECT_EQ(replacement.getDict().getKey("/Filter").unparse(), "/FlateDecode") << c.name;
    const Bytes out = decoded(replacement);
    ASSERT_EQ(out.size(), raster.samples.size()) << c.name;
    for (int row = 0; row < 16; ++row)
      for (int column = 0; column < 16; ++column)
        for (int channel = 0; channel < c.components; ++channel) {
          const int value = out[(static_cast<size_t>(row) * 16 + column) * c.components + channel];
          // Columns below 8 are covered and must be exactly 255. The other columns allow the lossy
          // tolerance.
          EXPECT_NEAR(value, column < 8 ? 255 : c.expected, column < 8 ? 0 : 3) << c.name << " at " << column << ", " << row;
        }
  }
}

// ---------------------------------------------------------------------------------------------
// Masks.

TEST(ImageRedaction, SoftMaskSamplesUnderTheBoxBecomeOpaque) {
  // Soft mask samples under the box must become 255, fully opaque, so the whitened pixels are
  // shown.
  struct Case {
    const char* name;
    std::string softMaskEntries;
    Bytes softMask;      // 2 × 2, as stored
    Bytes expectedMask;  // as it must come back
  };
  // The 2 × 2 mask's column 0 is at offsets 0 and 2. The inverting Decode maps 10 to 245 and 30 to
  // 225. The sixteen-byte case expects the first byte of each group of four, so 6 and 8 survive in
  // column 1.
  const std::vector<Case> cases{
      {"plain", "/ColorSpace /DeviceGray /BitsPerComponent 8", {0, 10, 20, 30}, {255, 10, 255, 30}},
      {"inverting Decode", "/BitsPerComponent 8 /Decode [1 0]", {0, 10, 20, 30}, {255, 245, 255, 225}},
      {"four bytes a sample", "/BitsPerComponent 8", {5, 1, 1, 1, 6, 1, 1, 1, 7, 1, 1, 1, 8, 1, 1, 1}, {255, 6, 255, 8}},
  };
  for (const Case& c : cases) {
    const Bytes original = patternedSamples(2, 2, 3);
    // The base image is 2 × 2 over 20 × 20 units, and box x 0..8 covers column 0.
    DrawnImage drawn = drawImage({.width = 2, .height = 2, .entries = "/ColorSpace /DeviceRGB /BitsPerComponent 8", .data = original},
                                 {20, 0, 0, 20, 0, 0});
    QPDFObjectHandle softMask = addImage(*drawn.pdf, {.width = 2, .height = 2, .entries = c.softMaskEntries, .data = c.softMask});
    // The mask is attached after drawImage, directly in the image's dictionary.
    drawn.image.getDict().replaceKey("/SMask", softMask);
    QPDFObjectHandle replacement = redact(drawn, {{0, 0, 8, 20}});
    QPDFObjectHandle newMask = replacement.getDict().getKey("/SMask");
    ASSERT_TRUE(newMask.isStream()) << c.name;
    // The replacement gets a new mask object and leaves the original mask alone.
    EXPECT_NE(newMask.getObjGen(), softMask.getObjGen()) << c.name;
    EXPECT_EQ(decoded(newMask), c.expectedMask) << c.name;
    EXPECT_EQ(newMask.getDict().getKey("/ColorSpace").unparse(), "/DeviceGray") << c.name;
    EXPECT_FALSE(newMask.getDict().hasKey("/Decode")) << c.name;
    // The base image's column 0 is whitened as well.
    expectBlankedExactly(
        decoded(replacement), original, 2, 2, 3, 255, [](int column, int) { return column == 0; }, c.name);
  }
}

// Stencil bits under the box must become the painted value that Decode selects. Padding bits must
// keep their stored value.
TEST(ImageRedaction, StencilMaskBitsUnderTheBoxBecomePainted) {
  struct Case {
    const char* name;
    std::string decode;
    uint8_t storedByte;  // every byte: nothing painted
    int blankBit;
  };
  // The default Decode paints 0 bits. So stored 0xFF paints nothing and blanking writes 0. Under
  // Decode [1 0], stored 0x00 paints nothing and blanking writes 1.
  const std::vector<Case> cases{
      {"default Decode paints zero bits", "", 0xFF, 0},
      {"Decode [0 1] paints zero bits", "/Decode [0 1]", 0xFF, 0},
      {"Decode [1 0] paints one bits", "/Decode [1 0]", 0x00, 1},
  };
  for (const Case& c : cases) {
    // 10 × 2 bits: two bytes a row, the last six bits of each row padding.
    const Bytes stored(4, c.storedByte);
    DrawnImage drawn =
        drawImage({.width = 10, .height = 2, .entries = "/ImageMask true " + c.decode, .data = stored}, {100, 0, 0, 20, 0, 0});
    QPDFObjectHandle replacement = redact(drawn, {{25, 0, 45, 10}});  // columns 2-4 of the lower row
    const Bytes out = decoded(replacement);
    ASSERT_EQ(out.size(), 4u) << c.name;
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 16; ++column) {
        // Bits are read most significant first within each byte. Columns 10 to 15 are padding.
        const int bit = out[static_cast<size_t>(row) * 2 + column / 8] >> (7 - column % 8) & 1;
        const bool covered = row == 1 && column >= 2 && column <= 4;
        // Padding and uncovered bits must equal the stored bit.
        EXPECT_EQ(bit, covered ? c.blankBit : (c.storedByte & 1)) << c.name << " bit " << column << ", " << row;
      }
    QPDFObjectHandle dictionary = replacement.getDict();
    EXPECT_TRUE(dictionary.getKey("/ImageMask").isBool() && dictionary.getKey("/ImageMask").getBoolValue()) << c.name;
    EXPECT_EQ(dictionary.getKey("/BitsPerComponent").getIntValue(), 1) << c.name;
    // The stencil's Decode is carried over as written, whether present or absent.
    EXPECT_EQ(dictionary.getKey("/Decode").unparse(), drawn.image.getDict().getKey("/Decode").unparse()) << c.name;
    EXPECT_FALSE(dictionary.hasKey("/ColorSpace")) << c.name;
  }
}

TEST(ImageRedaction, ColourKeyMaskedImagesAreFilledWithTheHighestVisibleValueAndKeepTheirKey) {
  struct Case {
    const char* name;
    std::string entries;
    int channels;
    int fill;
  };
  const std::vector<Case> cases{
      {"key range clear of white", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10 0 10 0 10]", 3, 255},
      {"white keyed out in every channel", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 250 255 250 255]", 3, 249},
      {"white keyed out in grey", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [200 255]", 1, 199},
  };
  for (const Case& c : cases) {
    const Bytes original = patternedSamples(2, 1, c.channels);
    DrawnImage drawn = drawImage({.width = 2, .height = 1, .entries = c.entries, .data = original}, {20, 0, 0, 10, 0, 0});
    QPDFObjectHandle replacement = redact(drawn, {{0, 0, 5, 10}});
    // Column 0 of the 2 × 1 image is covered, as in the colour-space cases.
    expectBlankedExactly(
        decoded(replacement), original, 2, 1, c.channels, c.fill, [](int column, int) { return column == 0; }, c.name);
    // The /Mask array is copied unchanged.
    EXPECT_EQ(replacement.getDict().getKey("/Mask").unparse(), drawn.image.getDict().getKey("/Mask").unparse()) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Refusals.

std::string refusalOf(const std::function<void(DrawnImage&)>& arrange, const ImageSource& source,
                      const Matrix& ctm = {20, 0, 0, 10, 0, 0}) {
  // The default matrix maps the 2 × 1 image onto 20 × 10 units.
  DrawnImage drawn = drawImage(source, ctm);
  arrange(drawn);
  try {
    // Box 0, 0, 5, 10 overlaps the left pixel, so a plan is expected unless planning throws.
    std::optional<ImageMutationPlan> plan = planImageRedaction(*drawn.pdf, drawn.draw, std::vector<TargetRect>{{0, 0, 5, 10}});
    // Some refusals are raised only while the replacement is built, so both steps run inside the
    // try.
    if (plan) buildRedactedImage(*drawn.pdf, *plan);
  } catch (const Error& error) {
    return error.what();
  }
  // A returned marker rather than an exception makes a missing refusal show as a plain string
  // mismatch.
  return "(no refusal)";
}

// Entries for an 8-bit RGB image.
const std::string RGB = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
// Six bytes, enough for two RGB pixels.
const Bytes TWO_RGB(6, 100);

// Returns an arrange step that attaches an indirect soft mask stream, built from two zero bytes
// with the given entries, size and encoding.
std::function<void(DrawnImage&)> withSoftMask(const std::string& entries, int width = 2, int height = 1,
                                              Encoding encoding = Encoding::Flate) {
  // The lambda captures by value, so it still holds its arguments after withSoftMask returns.
  return [=](DrawnImage& drawn) {
    drawn.image.getDict().replaceKey(
        "/SMask", addImage(*drawn.pdf, {.width = width, .height = height, .entries = entries, .data = Bytes(2, 0), .encoding = encoding}));
  };
}

// Each case must fail with this exact message. Most messages begin with the image prefix. The
// inline case is the exception, because its /Im1 entry is a plain dictionary rather than a stream.
TEST(ImageRedaction, UnsupportedImagesRefuseTheJobWithTheirReason) {
  const auto nothing = [](DrawnImage&) {};
  const std::string prefix = "Image XObject /Im1 is unsupported: ";
  const std::string notYet = " is not supported by zid-oroz rectangle redaction yet.";
  struct Case {
    const char* name;
    std::function<void(DrawnImage&)> arrange;
    ImageSource source;
    std::string message;
  };
  // Sizes behind some cases: hival 3 needs 4 palette entries of 3 bytes, but only 3 bytes are
  // given. An RGB colour key needs 6 numbers, not 2. Grey [0 255] keys out every 8-bit value,
  // leaving no visible fill. The mixed Decode inverts only the second channel.
  const std::vector<Case> cases{
      {"16-bit samples",
       nothing,
       {.width = 2, .height = 1, .entries = "/ColorSpace /DeviceRGB /BitsPerComponent 16", .data = Bytes(12, 0)},
       prefix + "BitsPerComponent 16" + notYet},
      {"JPEG 2000",
       nothing,
       {.width = 2, .height = 1, .entries = "/Filter /JPXDecode", .data = Bytes(8, 0), .encoding = Encoding::Stored},
       prefix + "Image filter chain JPXDecode" + notYet},
      {"Flate then DCT",
       nothing,
       {.width = 2, .height = 1, .entries = RGB + " /Filter [/FlateDecode /DCTDecode]", .data = Bytes(8, 0), .encoding = Encoding::Stored},
       prefix + "Image filter chain FlateDecode > DCTDecode" + notYet},
      {"no width",
       [](DrawnImage& d) { d.image.getDict().removeKey("/Width"); },
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       prefix + "Image dimensions are missing or invalid."},
      {"Lab colours",
       nothing,
       {.width = 2, .height = 1, .entries = "/ColorSpace [/Lab << /WhitePoint [1 1 1] >>] /BitsPerComponent 8", .data = TWO_RGB},
       prefix + "Image color space Lab" + notYet},
      {"spot colour other than black",
       nothing,
       {.width = 2,
        .height = 1,
        .entries = "/ColorSpace [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /N 1 >>] /BitsPerComponent 8",
        .data = Bytes(2, 0)},
       prefix + "Image color space Separation" + notYet},
      {"palette shorter than hival",
       nothing,
       {.width = 2, .height = 1, .entries = "/ColorSpace [/Indexed /DeviceRGB 3 <FF0000>] /BitsPerComponent 8", .data = Bytes(2, 0)},
       prefix + "Image color space Indexed" + notYet},
      {"Decode mixing plain and inverted channels",
       nothing,
       {.width = 2, .height = 1, .entries = RGB + " /Decode [0 1 1 0 0 1]", .data = TWO_RGB},
       prefix + "Image Decode arrays" + notYet},
      {"stencil of two bits",
       nothing,
       {.width = 2, .height = 1, .entries = "/ImageMask true /BitsPerComponent 2", .data = Bytes(1, 0)},
       prefix + "ImageMask BitsPerComponent 2" + notYet},
      {"stencil with a scaled Decode",
       nothing,
       {.width = 2, .height = 1, .entries = "/ImageMask true /Decode [0 0.5]", .data = Bytes(1, 0)},
       prefix + "ImageMask Decode arrays" + notYet},
      {"stencil with a mask",
       nothing,
       {.width = 2, .height = 1, .entries = "/ImageMask true /Mask [0 1]", .data = Bytes(1, 0)},
       prefix + "Image masks with nested masks" + notYet},
      {"colour key with a soft mask",
       withSoftMask("/BitsPerComponent 8"),
       {.width = 2, .height = 1, .entries = RGB + " /Mask [0 1 0 1 0 1]", .data = TWO_RGB},
       prefix + "Image XObjects that combine /Mask and /SMask" + notYet},
      {"colour key on CMYK",
       nothing,
       {.width = 2, .height = 1, .entries = "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Mask [0 1 0 1 0 1 0 1]", .data = Bytes(8, 0)},
       prefix + "Color-key masks are only supported for DeviceRGB/DeviceGray image XObjects during zid-oroz rectangle redaction."},
      {"colour key with an inverting Decode",
       nothing,
       {.width = 2, .height = 1, .entries = "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0] /Mask [0 1]", .data = Bytes(2, 0)},
       prefix + "Color-key masks with non-default Decode arrays" + notYet},
      {"colour key hiding every value",
       nothing,
       {.width = 2, .height = 1, .entries = "/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 255]", .data = Bytes(2, 0)},
       prefix + "Color-key mask arrays are malformed or leave no visible fill sample for zid-oroz rectangle redaction."},
      {"colour key of the wrong length",
       nothing,
       {.width = 2, .height = 1, .entries = RGB + " /Mask [0 1]", .data = TWO_RGB},
       prefix + "Color-key mask arrays are malformed or leave no visible fill sample for zid-oroz rectangle redaction."},
      {"soft mask written inline",
       nothing,
       {.width = 2, .height = 1, .entries = RGB + " /SMask << /Type /XObject /Subtype /Image /Width 2 /Height 1 >>", .data = TWO_RGB},
       prefix + "Soft masks must be indirect image streams for zid-oroz rectangle redaction."},
      {"soft mask that is no stream",
       [](DrawnImage& d) {
         // The object is indirect, but it is a dictionary rather than a stream.
         d.image.getDict().replaceKey("/SMask", d.pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Subtype /Image >>")));
       },
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       prefix + "Soft mask image stream could not be resolved for zid-oroz rectangle redaction."},
      {"soft mask that is a form",
       [](DrawnImage& d) {
         // This one is a stream, but a form XObject, not an image.
         QPDFObjectHandle form = d.pdf->newStream(std::string("0 0 m"));
         form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
         d.image.getDict().replaceKey("/SMask", form);
       },
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       prefix + "Soft mask stream is not an image XObject."},
      {"soft mask with its own mask",
       withSoftMask("/BitsPerComponent 8 /Mask [0 1]"),
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       prefix + "Nested or masked soft-mask image XObjects" + notYet},
      {"soft mask in JPEG 2000",
       withSoftMask("/BitsPerComponent 8 /Filter /JPXDecode", 2, 1, Encoding::Stored),
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       prefix + "Soft mask filter chain JPXDecode" + notYet},
      {"soft mask of another size",
       withSoftMask("/BitsPerComponent 8", 1, 2),
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       prefix + "Soft mask dimensions or bit depth do not match the base image for zid-oroz rectangle redaction."},
      {"soft mask in colour",
       withSoftMask("/BitsPerComponent 8 /ColorSpace /DeviceRGB"),
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       prefix + "Soft mask color space" + notYet},
      {"soft mask with a scaled Decode",
       withSoftMask("/BitsPerComponent 8 /Decode [0 0.5]"),
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       prefix + "Soft mask Decode arrays" + notYet},
      {"image written inline in the resources",
       [](DrawnImage& d) {
         // Replaces the indirect image with an inline dictionary under the same name.
         d.xObjects.replaceKey("/Im1",
                               QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 >>"));
       },
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       "Inline XObject /Im1 is not supported by zid-oroz rectangle redaction yet."},
  };
  // Every case uses the default matrix and box from refusalOf.
  for (const Case& c : cases) EXPECT_EQ(refusalOf(c.arrange, c.source), c.message) << c.name;

  // A draw squashed to a line has no pixel grid to map the box onto.
  EXPECT_EQ(refusalOf(nothing, {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB}, {100, 100, 100, 100.000001, 0, 0}),
            "Image XObject /Im1 uses a singular transform, which zid-oroz rectangle redaction does not support yet.");
}

// These inputs pass planning, and their sizes are checked when the replacement is built. Width 9
// rounds up to 2 bytes a row, so a 9 × 2 stencil needs 4 bytes and 3 are given. A 2 × 1 RGB image
// needs 6 bytes, and a 2 × 1 8-bit soft mask needs 2.
TEST(ImageRedaction, SamplesOfTheWrongSizeFailWhileTheReplacementIsBuilt) {
  // Encodes a 4 × 4 grey JPEG, which the image and soft mask dictionaries then declare as 2 × 1.
  const image::Raster raster{.width = 4, .height = 4, .components = 1, .samples = Bytes(16, 50)};
  const Bytes jpeg = *image::encodeJpegRaster(raster, 90);
  struct Case {
    const char* name;
    std::function<void(DrawnImage&)> arrange;
    ImageSource source;
    std::string message;
  };
  const std::vector<Case> cases{
      {"short image data",
       [](DrawnImage&) {},
       {.width = 2, .height = 1, .entries = RGB, .data = Bytes(5, 0)},
       "Image XObject /Im1 decoded to 5 bytes; expected 6 for zid-oroz rectangle redaction."},
      {"short stencil data",
       [](DrawnImage&) {},
       {.width = 9, .height = 2, .entries = "/ImageMask true", .data = Bytes(3, 0)},
       "ImageMask XObject /Im1 decoded to 3 bytes; expected 4 for zid-oroz rectangle redaction."},
      {"JPEG of another size",
       [](DrawnImage&) {},
       {.width = 2,
        .height = 1,
        .entries = "/Filter /DCTDecode /ColorSpace /DeviceGray /BitsPerComponent 8",
        .data = jpeg,
        .encoding = Encoding::Stored},
       "Image XObject /Im1 decoded to unexpected dimensions during zid-oroz rectangle redaction."},
      {"soft mask data of another length",
       [](DrawnImage& d) {
         d.image.getDict().replaceKey("/SMask",
                                      addImage(*d.pdf, {.width = 2, .height = 1, .entries = "/BitsPerComponent 8", .data = Bytes(3, 0)}));
       },
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       "Soft mask for image XObject /Im1 decoded to 3 bytes; expected 2 during zid-oroz rectangle redaction."},
      {"soft mask JPEG of another size",
       [&](DrawnImage& d) {
         d.image.getDict().replaceKey("/SMask", addImage(*d.pdf, {.width = 2,
                                                                  .height = 1,
                                                                  .entries = "/Filter /DCTDecode /BitsPerComponent 8",
                                                                  .data = jpeg,
                                                                  .encoding = Encoding::Stored}));
       },
       {.width = 2, .height = 1, .entries = RGB, .data = TWO_RGB},
       "Soft mask for image XObject /Im1 decoded to unexpected dimensions during zid-oroz rectangle redaction."},
  };
  // Each message includes the decoded and expected sizes traced above.
  for (const Case& c : cases) EXPECT_EQ(refusalOf(c.arrange, c.source), c.message) << c.name;
}

}  // namespace
}  // namespace corvex::engine::redaction
