/*
 * Tests the vector motif pass. collectReusablePathChunks scans content text for filled paths and
 * gives each one a signature relative to its first point. promoteRepeatedPathChunksToForms
 * replaces repeated chunks with one form XObject drawn at each place. Parameterised cases fix the
 * signature format, show which transforms, operators and operands disqualify a path, and check the
 * bounds and source range recorded. Whole-document tests build a one-page file, run the promotion
 * and inspect the decoded page contents, the form's box, qpdf --check, text and rendering, while a
 * second suite lists inputs that must come back byte for byte unchanged.
 */
#include "core/engine/optimize/vector_motifs.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <string>
#include <vector>

#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_number.h"
#include "core/pdf/pdf_stream.h"
#include "core/render/render_document.h"
#include "tests/core/engine/optimize/render_comparison.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::optimize {
namespace {

struct ChunkCase {
  const char* name;
  std::string content;
  std::vector<std::string> signatures;  // of the chunks found, in order
};

class PathChunkSignatures : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(PathChunkSignatures, FindsExactlyTheReusableFilledPaths) {
  const auto& c = GetParam();
  std::vector<std::string> found;
  // Only the signatures are compared, in the order the chunks were found.
  for (const auto& chunk : collectReusablePathChunks(c.content)) found.push_back(chunk.signature);
  EXPECT_EQ(found, c.signatures);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathChunkSignatures,
    ::testing::Values(
        ChunkCase{"TriangleRelativeToItsFirstPoint", "10 20 m 30 20 l 30 40 l h f", {"m:0,0|l:20,0|l:20,20|h|f"}},
        ChunkCase{"TranslationOnlyTransformIsFine", "q 1 0 0 1 50 60 cm 10 20 m 30 20 l 30 40 l h f Q", {"m:0,0|l:20,0|l:20,20|h|f"}},
        ChunkCase{"RotatingTransformIsNeverPromoted", "0 1 -1 0 300 0 cm 10 20 m 30 20 l 30 40 l h f", {}},
        ChunkCase{"ScalingTransformIsNeverPromoted", "2 0 0 2 0 0 cm 10 20 m 30 20 l f", {}},
        ChunkCase{"MalformedTransformCountsAsComplex", "1 0 0 1 5 cm 10 20 m 30 20 l f", {}},
        ChunkCase{"RotationEndsWithItsGraphicsState", "q 0 1 -1 0 0 0 cm 1 1 m 2 2 l f Q 10 20 m 30 20 l f", {"m:0,0|l:20,0|f"}},
        ChunkCase{"OuterStateIsNeverPopped", "Q Q 0 1 -1 0 0 0 cm 1 1 m 2 2 l f", {}},
        ChunkCase{"SixDecimalsWithoutTrailingZeros", "0.5 0.25 m 1.1234567 0.25 l 0.5 1 l f*", {"m:0,0|l:0.623457,0|l:0,0.75|f*"}},
        ChunkCase{"TinyNegativeOffsetIsZero", "10 10 m 9.9999999 20 l 20 20 l F", {"m:0,0|l:0,10|l:10,10|F"}},
        ChunkCase{
            "CurvesListTheirPoints", "0 0 m 1 2 3 4 5 6 c 7 8 9 10 v 1 1 2 2 y h f", {"m:0,0|c:1,2;3,4;5,6|v:7,8;9,10|y:1,1;2,2|h|f"}},
        ChunkCase{"RectangleKeepsItsSize", "10 20 30 -40 re f", {"re:0,0;30,-40|f"}},
        ChunkCase{"EachFillEndsOneChunk", "1 1 m 2 2 l f 5 5 m 9 5 l f", {"m:0,0|l:1,1|f", "m:0,0|l:4,0|f"}},
        ChunkCase{"PendingPathAtTheEndIsKept", "1 1 m 2 2 l", {"m:0,0|l:1,1"}},
        ChunkCase{"StrokedPathIsNotAChunk", "10 20 m 30 40 l S", {}},
        ChunkCase{"StateChangeInsideAPathAbandonsIt", "10 20 m 1 0 0 rg 30 40 l f", {}},
        ChunkCase{"MustStartWithMoveOrRectangle", "10 20 l 30 40 l f", {}}, ChunkCase{"MoveWithOneNumberIsRejected", "10 m 20 20 l f", {}},
        ChunkCase{"CurveWithFiveNumbersIsRejected", "10 20 m 1 2 3 4 5 c f", {}},
        ChunkCase{"NameOperandIsRejected", "10 20 m /X 20 l f", {}}, ChunkCase{"SingleOperationIsNoChunk", "f 10 20 m", {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PathChunkBounds, CoverEveryPointAndTheSourceRange) {
  // The q, the rg and the Q lie outside the chunk, so the range covers only the path and its fill.
  const std::string content = "q 0 0 1 rg\n10 20 30 -40 re 5 70 m f\nQ";
  const auto chunks = collectReusablePathChunks(content);
  ASSERT_EQ(chunks.size(), 1u);
  const auto& chunk = chunks[0];
  EXPECT_EQ(content.substr(chunk.start, chunk.end - chunk.start), "10 20 30 -40 re 5 70 m f");
  EXPECT_EQ(chunk.originX, 10);
  EXPECT_EQ(chunk.originY, 20);
  EXPECT_EQ(chunk.minX, 5);
  // The rectangle runs from y = 20 down to 20 - 40 = -20, and the later 5 70 m sets minX = 5 and
  // maxY = 70.
  EXPECT_EQ(chunk.minY, -20);
  EXPECT_EQ(chunk.maxX, 40);
  EXPECT_EQ(chunk.maxY, 70);
}

// A 12-operation star-like symbol at (x, y).
std::string symbolAt(double x, double y) {
  // Coordinates use two decimals. With 9 lines the path has 12 operations: m, nine l, h and f.
  const auto n = [](double v) { return pdf::formatPdfNumber(v, 2); };
  std::string path = n(x) + " " + n(y) + " m ";
  const double dx[] = {4.25, 6.5, 10.75, 7.5, 8.25, 4.25, 0.25, 1, -2.25};
  const double dy[] = {1.5, 6.25, 3.75, 9.5, 12.25, 8, 11.5, 4.75, 2.25};
  for (int i = 0; i < 9; ++i) path += n(x + dx[i]) + " " + n(y + dy[i]) + " l ";
  return path + "h f\n";
}

std::string symbolsPage(int count) {
  std::string content = "BT /F1 18 Tf 72 740 Td (Legend) Tj ET\n0.2 0.4 0.7 rg\n";
  // Fifteen symbols per row, 36.5 apart, with rows 40.25 apart. The symbol with i = 1 sits at
  // (76.5, 60).
  for (int i = 0; i < count; ++i) content += symbolAt(40 + (i % 15) * 36.5, 60 + (i / 15) * 40.25);
  return content;
}

// A filled polyline of about `bytes` bytes (one point a line of at most 18 bytes while every
// coordinate has three digits before its point) starting at (x, y).
std::string bigPathAt(double x, double y, size_t bytes) {
  // The line count is bytes / 18; for 60000 that gives 3333 lines. dx stays below 200 and dy below
  // 150.
  std::string path = pdf::formatPdfNumber(x, 3) + " " + pdf::formatPdfNumber(y, 3) + " m\n";
  for (size_t i = 0; i < bytes / 18; ++i) {
    // Offsets rounded first, so every copy spells the same shape.
    const double dx = std::round(200000 * std::fmod(double(i) * 0.618034, 1.0)) / 1000;
    const double dy = std::round(150000 * std::fmod(double(i) * 0.414214, 1.0)) / 1000;
    path += pdf::formatPdfNumber(x + dx, 3) + " " + pdf::formatPdfNumber(y + dy, 3) + " l\n";
  }
  return path + "h f\n";
}

// A one-page document whose page takes its resources (a Helvetica font) from the page tree.
std::vector<uint8_t> documentWith(const std::vector<std::string>& contents) {
  // Each content string becomes its own stream in the page's /Contents array. The page's resources
  // are removed so that the font comes from the /Pages node.
  auto qpdf = testing::newPdf();
  auto page = testing::addPage(*qpdf, "");
  page.removeKey("/Contents");
  auto array = QPDFObjectHandle::newArray();
  for (const auto& content : contents) array.appendItem(qpdf->newStream(content));
  page.replaceKey("/Contents", array);
  page.removeKey("/Resources");
  qpdf->getRoot().getKey("/Pages").replaceKey(
      "/Resources", QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  return testing::writePdf(*qpdf);
}

struct Promoted {
  MotifPromotionCounts counts;
  std::vector<uint8_t> pdf;
  std::string contents;  // every content stream of the page, decoded and joined
};

// The pass runs at High unless told otherwise. Then page 1's content streams are decoded and
// joined, so tests can compare the text however it is split into streams.
Promoted promote(const std::vector<uint8_t>& input, OptimizationLevel level = OptimizationLevel::High) {
  auto document = pdf::loadPdfDocument(input);
  Promoted result;
  result.counts = promoteRepeatedPathChunksToForms(*document.qpdf, level);
  result.pdf = pdf::saveZidOrozDocument(document);
  for (auto& stream : QPDFPageObjectHelper(document.qpdf->getAllPages()[0]).getPageContents()) {
    const auto bytes = pdf::decodePdfStreamBytes(stream);
    result.contents.append(bytes.begin(), bytes.end());
  }
  return result;
}

size_t countOf(const std::string& text, const std::string& word) {
  size_t count = 0;
  // The search resumes one byte after each match, so overlapping matches are counted too.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST(MotifPromotion, RepeatedSymbolBecomesOneFormDrawnAtEachPosition) {
  const auto input = documentWith({symbolsPage(150)});
  const auto result = promote(input);
  EXPECT_EQ(result.counts.motifs, 1u);
  EXPECT_EQ(result.counts.occurrences, 150u);
  EXPECT_EQ(countOf(result.contents, "/Pfx__zidOroz1 Do Q"), 150u);
  // This is the symbol with i = 1, drawn through a translation to its first point.
  EXPECT_NE(result.contents.find("q 1 0 0 1 76.5 60 cm /Pfx__zidOroz1 Do Q"), std::string::npos);
  // No lineto with spaces on both sides is left, so every symbol path was replaced. The title line
  // has none either.
  EXPECT_EQ(countOf(result.contents, " l "), 0u);
  EXPECT_LT(result.contents.size(), symbolsPage(150).size() / 2);

  std::string check;
  EXPECT_EQ(testing::runQpdfCheck(result.pdf, &check), 0) << check;
  auto document = pdf::loadPdfDocument(result.pdf);
  auto form = QPDFObjectHandle(document.qpdf->getAllPages()[0]).getKey("/Resources").getKey("/XObject").getKey("/Pfx__zidOroz1");
  ASSERT_TRUE(form.isStream());
  EXPECT_EQ(form.getDict().getKey("/Subtype").getName(), "/Form");
  // The symbol spans 40..50.75 by 60..75.06; the box pads it by 8.
  const auto box = form.getDict().getKey("/BBox").getArrayAsRectangle();
  // The smallest x offset is -2.25, so with 8 of padding llx is 40 - 2.25 - 8 = 29.75.
  EXPECT_NEAR(box.llx, 40 - 2.25 - 8, 1e-6);
  EXPECT_NEAR(box.urx, 40 + 10.75 + 8, 1e-6);
  // Resources inherited from the page tree are still there for the title.
  EXPECT_EQ(testing::pageText(result.pdf, 1), "Legend");
  // Unlike the exact comparison in the structure tests, only a PSNR above 50 is required here.
  EXPECT_GT(testing::renderedPsnr(input, result.pdf), 50);  // the same drawing
}

struct NotPromotedCase {
  const char* name;
  std::vector<std::string> contents;
  OptimizationLevel level;
};

class MotifsLeftAlone : public ::testing::TestWithParam<NotPromotedCase> {};

TEST_P(MotifsLeftAlone, ContentUnchanged) {
  const auto& c = GetParam();
  const auto input = documentWith(c.contents);
  const auto result = promote(input, c.level);
  EXPECT_EQ(result.counts.motifs, 0u);
  std::string joined;
  for (const auto& content : c.contents) joined += content;
  EXPECT_EQ(result.contents, joined);
}

INSTANTIATE_TEST_SUITE_P(Cases, MotifsLeftAlone,
                         ::testing::Values(NotPromotedCase{"NinetyNineSmallSymbols", {symbolsPage(99)}, OptimizationLevel::High},
                                           NotPromotedCase{"MediumLevelNeverPromotes", {symbolsPage(150)}, OptimizationLevel::Medium},
                                           NotPromotedCase{"TwoLargePathsSavingTooLittle",
                                                           {bigPathAt(150, 120, 60000) + bigPathAt(400, 450, 60000)},
                                                           OptimizationLevel::High},
                                           NotPromotedCase{"TwoLargePathsInDifferentStreams",
                                                           {bigPathAt(150, 120, 70000), bigPathAt(400, 450, 70000)},
                                                           OptimizationLevel::Max}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MotifPromotion, TwoLargePathsInOneStreamShareAFormWithAWidePaddedBox) {
  // The fill colour is set before both paths and must survive ahead of the two form draws.
  const auto content = "0 0.5 0 rg\n" + bigPathAt(150, 120, 70000) + bigPathAt(400, 450, 70000);
  const auto input = documentWith({content});
  const auto result = promote(input, OptimizationLevel::Max);
  EXPECT_EQ(result.counts.motifs, 1u);
  EXPECT_EQ(result.counts.occurrences, 2u);
  // Each path is replaced by a translation to its first point plus a Do of the shared form, and
  // the colour line is kept.
  EXPECT_EQ(result.contents, "0 0.5 0 rg\nq 1 0 0 1 150 120 cm /Pfx__zidOroz1 Do Q\nq 1 0 0 1 400 450 cm /Pfx__zidOroz1 Do Q\n");
  std::string check;
  EXPECT_EQ(testing::runQpdfCheck(result.pdf, &check), 0) << check;
  auto document = pdf::loadPdfDocument(result.pdf);
  auto form = QPDFObjectHandle(document.qpdf->getAllPages()[0]).getKey("/Resources").getKey("/XObject").getKey("/Pfx__zidOroz1");
  ASSERT_TRUE(form.isStream());
  const auto box = form.getDict().getKey("/BBox").getArrayAsRectangle();
  // The padding here is 128 rather than the 8 used for the small symbol, so llx is 150 - 128 = 22.
  EXPECT_NEAR(box.llx, 150 - 128, 1e-6);
  // dy offsets reach up to almost 150 above y = 120, so the top edge must lie above 120 + 140 +
  // 128.
  EXPECT_GT(box.ury, 120 + 140 + 128);
  EXPECT_GT(testing::renderedPsnr(input, result.pdf), 50);  // the same drawing
}

}  // namespace
}  // namespace corvex::engine::optimize
