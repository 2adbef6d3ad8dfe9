/*
 * Checks the redaction geometry helpers: quadCoverage as the share of a quad clipped to a target
 * rectangle, isGlyphRedacted as a centre-or-thirty-percent rule on top of it, and the matrix
 * helpers multiply, transformPoint and invert.
 */
#include "core/engine/redaction/redaction_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvex::engine::redaction {
namespace {

// Spans x 100 to 200 and y 100 to 150, so box(190, 140, 210, 160) has 10 by 10 of its 20 by 20
// inside, a quarter.
const std::vector<TargetRect> BOX{{100, 100, 200, 150}};

Quad box(double x0, double y0, double x1, double y1) { return rectQuad(IDENTITY_MATRIX, x0, y0, x1, y1); }

TEST(RedactionGeometry, CoverageIsTheLargestClippedShareOfOneRectangle) {
  struct Case {
    const char* name;
    Quad quad;
    double coverage;
  };
  // With r = sqrt(0.5), the matrix below turns by 45 degrees and scales by 10, and it puts the
  // unit square's centre at (100, 125) on the box's left edge.
  const double r = std::sqrt(0.5);
  const std::vector<Case> cases{
      {"inside", box(110, 110, 120, 120), 1},
      {"outside", box(0, 0, 10, 10), 0},
      {"left half", box(90, 110, 110, 120), 0.5},
      {"corner quarter", box(190, 140, 210, 160), 0.25},
      // A diamond centred on the box's left edge: half of it lies inside.
      {"rotated square across an edge", rectQuad({r * 10, r * 10, -r * 10, r * 10, 100, 125}, -0.5, -0.5, 0.5, 0.5), 0.5},
      {"degenerate with centre inside", box(150, 120, 150, 130), 1},
      {"degenerate just outside within 0.75", box(200.5, 120, 200.5, 130), 1},
      {"degenerate far outside", box(210, 120, 210, 130), 0},
  };
  // The tolerance 1e-9 absorbs rounding from the rotated case, and the streamed name identifies
  // the failing case.
  for (const Case& c : cases) EXPECT_NEAR(quadCoverage(c.quad, BOX), c.coverage, 1e-9) << c.name;
}

// Worked cases: box(80, 110, 110, 120) is 30 wide with 10 inside, a third, so it is redacted
// although its centre x = 95 is outside; box(70, ...) has 10 of 40 inside, a quarter, and is kept.
TEST(RedactionGeometry, AGlyphIsRedactedByItsCentreOrThirtyPercent) {
  struct Case {
    const char* name;
    Quad quad;
    bool redacted;
  };
  const std::vector<Case> cases{
      {"centre inside", box(95, 110, 115, 120), true},
      {"centre on the edge within tolerance", box(90, 110, 110.02, 120), true},
      {"a third covered, centre outside", box(80, 110, 110, 120), true},
      {"a quarter covered, centre outside", box(70, 110, 110, 120), false},
      {"touching only", box(90, 110, 100, 120), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isGlyphRedacted(c.quad, BOX), c.redacted) << c.name;
}

TEST(RedactionGeometry, MatricesComposeInPdfOrder) {
  // Scale by 2 first, then move by (10, 0): the origin lands at 10, (1, 0) at 12.
  const Matrix scale{2, 0, 0, 2, 0, 0}, move{1, 0, 0, 1, 10, 0};
  const Matrix both = multiply(scale, move);
  EXPECT_DOUBLE_EQ(transformPoint(both, {1, 0}).x, 12);
  const auto inverse = invert(both);
  ASSERT_TRUE(inverse);
  EXPECT_NEAR(transformPoint(*inverse, {12, 0}).x, 1, 1e-12);
  // Its determinant 1*4 - 2*2 is zero, so invert returns an empty result.
  EXPECT_FALSE(invert({1, 2, 2, 4, 0, 0}));
}

}  // namespace
}  // namespace corvex::engine::redaction
