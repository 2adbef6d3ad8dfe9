/*
 * Checks that at High and Max a page dominated by one huge vector drawing is replaced by a single
 * page-sized JPEG image, while text drawn after the drawing stays as operators and remains
 * extractable. It also checks that the stream is left byte for byte as it was when it has no text,
 * when the level is Medium, or when its text takes a large share of it. The fixtures build
 * one-page documents from generated content. rasterize runs the pass, records its progress calls
 * and hands back the saved PDF with the page's decoded content stream for inspection.
 */
#include "core/engine/optimize/segment_rasterization.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/content_stream/content_stream.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_number.h"
#include "core/pdf/pdf_stream.h"
#include "core/render/render_document.h"
#include "tests/core/engine/optimize/render_comparison.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::optimize {
namespace {

// About 1 MB of small filled and stroked polygons in a fixed pseudo-random pattern, as a detailed
// map draws them: 7 500 polygons of 8 path operations each, coordinates with 4 decimals.
std::string mapDrawing() {
  // A fixed seed makes the drawing identical on every run, so the size and PSNR thresholds below
  // stay reproducible.
  uint32_t state = 12345;
  auto next = [&state](double low, double high) {
    state = state * 1664525u + 1013904223u;
    // Shifting by 8 keeps the top 24 bits, and dividing by 2^24 gives a fraction in [0, 1). For
    // next(20, 590), a fraction of 0.5 yields 305.
    return low + (high - low) * static_cast<double>(state >> 8) / double(1u << 24);
  };
  const char* colors[] = {"0.85 0.9 0.8 rg", "0.7 0.8 0.95 rg", "0.95 0.9 0.75 rg", "0.6 0.7 0.6 RG"};
  std::string content = "q\n/Artifact BMC\n";
  for (int i = 0; i < 7500; ++i) {
    content += colors[i % 4];
    content += '\n';
    const double cx = next(20, 590), cy = next(20, 700);
    content += pdf::formatPdfNumber(cx, 4) + " " + pdf::formatPdfNumber(cy, 4) + " m\n";
    for (int k = 0; k < 5; ++k) {
      content += pdf::formatPdfNumber(cx + next(-14, 14), 4) + " " + pdf::formatPdfNumber(cy + next(-14, 14), 4) + " l\n";
    }
    // Every fourth polygon gets the stroke colour set by RG and is stroked; the others get fill
    // colours and are filled.
    content += i % 4 == 3 ? "h S\n" : "h f\n";
  }
  return content + "EMC\nQ\n";
}

const std::string& mapWithTitle() {
  // Built once and shared by both suites; the title comes after the drawing's closing Q, so it
  // lies outside the marked drawing.
  static const std::string content = mapDrawing() + "BT /F1 24 Tf 72 740 Td (City Map) Tj ET\n";
  return content;
}

// One page whose single Contents stream holds `content` compressed with Flate.
std::vector<uint8_t> pageDocument(const std::string& content) {
  auto qpdf = testing::newPdf();
  auto page =
      testing::addPage(*qpdf, "", QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  page.replaceKey("/Contents", pdf::newFlateStream(*qpdf, content));
  return testing::writePdf(*qpdf);
}

struct Rasterized {
  size_t count = 0;
  std::vector<uint8_t> pdf;
  std::string content;
  std::vector<size_t> steps;
};

Rasterized rasterize(const std::vector<uint8_t>& input, OptimizationLevel level) {
  auto document = pdf::loadPdfDocument(input);
  Rasterized result;
  // The pass must report a total of exactly one segment on every call; the done counts are kept so
  // the test can expect exactly {1}.
  result.count = rasterizeLargeNonTextSegments(*document.qpdf, level, [&](size_t done, size_t total) {
    result.steps.push_back(done);
    EXPECT_EQ(total, 1u);
  });
  result.pdf = pdf::saveZidOrozDocument(document);
  // Reads page one's Contents back decoded, so the tests compare plain operator text rather than
  // Flate bytes.
  const auto bytes = pdf::decodePdfStreamBytes(QPDFObjectHandle(document.qpdf->getAllPages()[0]).getKey("/Contents"));
  result.content.assign(bytes.begin(), bytes.end());
  return result;
}

struct RasterCase {
  const char* name;
  OptimizationLevel level;
  int width, height;  // of the page-size image
};

class GiantMapSegment : public ::testing::TestWithParam<RasterCase> {};

TEST_P(GiantMapSegment, BecomesOnePageImageBelowTheKeptTitle) {
  const auto& c = GetParam();
  const auto input = pageDocument(mapWithTitle());
  const auto result = rasterize(input, c.level);
  EXPECT_EQ(result.count, 1u);
  EXPECT_EQ(result.steps, std::vector<size_t>{1});
  // The page-size image, then the drawing's opening and closing state operators, then the title.
  std::vector<std::string> operators;
  for (const auto& operation : parseContentStreamOperations(result.content).operations) operators.emplace_back(operation.operatorWord);
  EXPECT_EQ(operators, (std::vector<std::string>{"q", "cm", "Do", "Q", "q", "BMC", "rg", "EMC", "Q", "BT", "Tf", "Td", "Tj", "ET"}));
  EXPECT_NE(result.content.find("612 0 0 792 0 0 cm /Im__zidOrozRaster1 Do"), std::string::npos);
  // The output must be more than 64 KiB smaller than the input, not merely smaller.
  EXPECT_LT(result.pdf.size() + 65536, input.size());

  std::string check;
  // qpdf's diagnostic text is captured so that a failing check prints it.
  EXPECT_EQ(testing::runQpdfCheck(result.pdf, &check), 0) << check;
  auto document = pdf::loadPdfDocument(result.pdf);
  auto image = QPDFObjectHandle(document.qpdf->getAllPages()[0]).getKey("/Resources").getKey("/XObject").getKey("/Im__zidOrozRaster1");
  ASSERT_TRUE(image.isStream());
  EXPECT_EQ(image.getDict().getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_EQ(image.getDict().getKey("/ColorSpace").getName(), "/DeviceRGB");
  EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), c.width);
  EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), c.height);
  EXPECT_EQ(testing::pageText(result.pdf, 1), "City Map");
  // JPEG noise on thin random shapes keeps it at 25-28 dB (a mean channel difference of 5-7); the
  // same drawing shifted by 3 pixels differs by 14 on average, a blank page by 26.
  EXPECT_GT(testing::renderedPsnr(input, result.pdf), 22);
}

// At High the image has 1.5 pixels per point of the 612 by 792 point page (918 by 1188 pixels); at
// Max it has one pixel per point.
INSTANTIATE_TEST_SUITE_P(Levels, GiantMapSegment,
                         ::testing::Values(RasterCase{"High", OptimizationLevel::High, 918, 1188},
                                           RasterCase{"Max", OptimizationLevel::Max, 612, 792}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct KeptCase {
  const char* name;
  std::string content;
  OptimizationLevel level;
};

class SegmentKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(SegmentKept, ContentUnchanged) {
  const auto& c = GetParam();
  const auto result = rasterize(pageDocument(c.content), c.level);
  EXPECT_EQ(result.count, 0u);
  // Exact equality holds only if the stream was left alone, because decoding Flate returns exactly
  // what pageDocument compressed.
  EXPECT_EQ(result.content, c.content);
}

INSTANTIATE_TEST_SUITE_P(Cases, SegmentKept,
                         ::testing::Values(KeptCase{"NoTextOperator", mapDrawing(), OptimizationLevel::High},
                                           KeptCase{"MediumLevel", mapWithTitle(), OptimizationLevel::Medium},
                                           KeptCase{"TextHalfOfTheStream",
                                                    mapWithTitle() + "BT /F1 1 Tf " + std::string(900000, ' ') + "(x) Tj ET\n",
                                                    OptimizationLevel::High}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace corvex::engine::optimize
