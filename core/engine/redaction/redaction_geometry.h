#pragma once

// Geometry of the redaction engine, in PDF conventions: a matrix [a b c d e f] maps (x, y) to
// (a·x + c·y + e, b·x + d·y + f), and multiply(A, B) applies A first, then B (A × B as PDF
// writes it, the order `cm` concatenates in).

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace corvex::engine::redaction {

struct Point {
  double x = 0;
  double y = 0;
};

using Matrix = std::array<double, 6>;
inline constexpr Matrix IDENTITY_MATRIX{1, 0, 0, 1, 0, 0};

// Corners in order: lower-left, lower-right, upper-right, upper-left (of the shape before mapping).
using Quad = std::array<Point, 4>;

// A target rectangle in the page's default user space (y upwards).
struct TargetRect {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

Matrix multiply(const Matrix& first, const Matrix& then);
Point transformPoint(const Matrix& m, Point p);
std::optional<Matrix> invert(const Matrix& m);

// The unit square (0,0)-(1,1) under `m`.
Quad unitSquareQuad(const Matrix& m);
// The rectangle (x0,y0)-(x1,y1) under `m`.
Quad rectQuad(const Matrix& m, double x0, double y0, double x1, double y1);

// Axis-aligned bounds of the four corners.
TargetRect quadBounds(const Quad& quad);
Point quadCentre(const Quad& quad);

// Largest share of the quadrilateral's area inside one of the rectangles; a degenerate
// quadrilateral (area ≤ 1e-9) counts 1 when its centre lies in a rectangle enlarged by 0.75.
double quadCoverage(const Quad& quad, std::span<const TargetRect> targets);
bool quadTouchesTargets(const Quad& quad, std::span<const TargetRect> targets);

// A glyph is redacted when its centre lies in a rectangle enlarged by 0.01 or at least 30 % of it
// is covered.
bool isGlyphRedacted(const Quad& quad, std::span<const TargetRect> targets);

bool pointInRect(Point p, const TargetRect& rect, double tolerance);
// True when every corner lies inside one rectangle enlarged by `tolerance`.
bool quadInsideOneTarget(const Quad& quad, std::span<const TargetRect> targets, double tolerance);
// Intersection with a positive area.
bool rectsOverlap(const TargetRect& a, const TargetRect& b);

}  // namespace corvex::engine::redaction
