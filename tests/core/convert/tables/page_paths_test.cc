// The drawing of a page as the table extractor reads it from MuPDF: rectangles, closed
// four-corner shapes, segments and curves, with the transform and line width they were drawn under.

#include "core/render/page_paths.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

#include "tests/core/convert/tables/table_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::render {
namespace {

// Builds a page with no text and only the given drawing, then reads the path pieces of page 0
// through the render document.
std::vector<PathPiece> piecesOf(const std::string& drawing) {
  const auto pdf = testing::buildTablePdf({{.cells = {}, .drawing = drawing}});
  auto document = openRenderDocument(pdf);
  return pagePathPieces(*document, 0);
}

struct PathCase {
  const char* name;
  std::string drawing;
  std::vector<PathPiece> pieces;
};

class PagePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(PagePaths, AreReadAsTheyWereDrawn) {
  const auto seen = piecesOf(GetParam().drawing);
  // The counts are compared first so the indexing below stays within both lists.
  ASSERT_EQ(seen.size(), GetParam().pieces.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    const PathPiece& want = GetParam().pieces[k];
    EXPECT_EQ(seen[k].kind, want.kind) << k;
    EXPECT_NEAR(seen[k].x0, want.x0, 1e-3) << k;
    EXPECT_NEAR(seen[k].y0, want.y0, 1e-3) << k;
    EXPECT_NEAR(seen[k].x1, want.x1, 1e-3) << k;
    EXPECT_NEAR(seen[k].y1, want.y1, 1e-3) << k;
    for (size_t m = 0; m < 6; ++m) EXPECT_NEAR(seen[k].transform[m], want.transform[m], 1e-3) << k << " transform " << m;
    // A missing line width becomes -1 on both sides, so none matches none, while none against a
    // width fails.
    EXPECT_NEAR(seen[k].lineWidth.value_or(-1), want.lineWidth.value_or(-1), 1e-3) << k << " line width (-1: none)";
  }
}

constexpr auto RECT = PathPieceKind::rectangle;
constexpr auto SEG = PathPieceKind::segment;
constexpr std::array<double, 6> IDENTITY{1, 0, 0, 1, 0, 0};

// The negative height is kept: "72 700 400 -30 re" gives corners (72, 700) and (472, 670). Fills
// carry no line width. Strokes carry the width set by "w", or 1.0 when none is set. For the
// triangle, two segments are expected.
INSTANTIATE_TEST_SUITE_P(
    Drawings, PagePaths,
    ::testing::Values(
        PathCase{"RectangleKeepsItsNegativeHeight", "72 700 400 -30 re f\n", {{RECT, 72, 700, 472, 670, IDENTITY, std::nullopt}}},
        PathCase{"ClosedFourCornersAreARectangle",
                 "72 600 m 472 600 l 472 640 l 72 640 l h f\n",
                 {{RECT, 72, 600, 472, 640, IDENTITY, std::nullopt}}},
        PathCase{"TriangleIsSegments",
                 "72 600 m 472 600 l 272 640 l h f\n",
                 {{SEG, 72, 600, 472, 600, IDENTITY, std::nullopt}, {SEG, 472, 600, 272, 640, IDENTITY, std::nullopt}}},
        PathCase{"CurveIsASegmentToItsEnd", "2 w 72 500 m 100 550 200 550 300 500 c S\n", {{SEG, 72, 500, 300, 500, IDENTITY, 2.0}}},
        PathCase{"StrokeUnderATransform",
                 "q 0.5 0 0 0.5 33 347 cm 1.5 w 0 694 m 920 694 l S Q\n",
                 {{SEG, 0, 694, 920, 694, {0.5, 0, 0, 0.5, 33, 347}, 1.5}}},
        PathCase{"ClipPathsAreLeftOut", "q 0 0 612 792 re W n 72 100 m 300 100 l S Q\n", {{SEG, 72, 100, 300, 100, IDENTITY, 1.0}}}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(PagePathsOfRotatedPages, AreInTheUnrotatedPagesSpace) {
  auto qpdf = testing::newPdf();
  // The page is turned a quarter by /Rotate, yet the identity transform is expected, so pieces are
  // not turned into the displayed orientation.
  testing::addPage(*qpdf, "72 700 400 1 re f\n").replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  const auto pdf = testing::writePdf(*qpdf);
  auto document = openRenderDocument(pdf);
  const auto seen = pagePathPieces(*document, 0);
  ASSERT_EQ(seen.size(), 1u);
  for (size_t m = 0; m < 6; ++m) EXPECT_NEAR(seen[0].transform[m], IDENTITY[m], 1e-3) << m;
}

}  // namespace
}  // namespace corvex::render
