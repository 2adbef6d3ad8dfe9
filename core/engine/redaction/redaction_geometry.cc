/*
 * Geometry behind the redaction decisions: affine matrices in PDF order, mapping rectangles to
 * quadrilaterals, and measuring how much of a quadrilateral lies in target rectangles. Coverage
 * clips the quad against each rectangle with four Sutherland–Hodgman passes (left, right, bottom
 * and top edges). It then divides the shoelace area of what remains by the quad's own area;
 * degenerate quads fall back to a centre test. The glyph, touch and inside tests build on this
 * with their own tolerances.
 */
#include "core/engine/redaction/redaction_geometry.h"

#include <algorithm>
#include <cmath>

namespace corvex::engine::redaction {
namespace {

// The absolute value makes the vertex order irrelevant. For example, the unit square
// (0,0),(1,0),(1,1),(0,1) sums to 2 and gives area 1.
double shoelaceArea(const std::vector<Point>& polygon) {
  double sum = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Point& p = polygon[i];
    const Point& q = polygon[(i + 1) % polygon.size()];
    sum += p.x * q.y - q.x * p.y;
  }
  return std::abs(sum) / 2;
}

// One Sutherland–Hodgman pass against the half-plane `inside`, with `cross` giving the point where
// an edge crosses its boundary.
template <typename Inside, typename Cross>
std::vector<Point> clipAgainst(const std::vector<Point>& polygon, Inside inside, Cross cross) {
  std::vector<Point> out;
  if (polygon.empty()) return out;
  out.reserve(polygon.size() + 2);
  // Starting from the last vertex closes the polygon, so the edge from the last vertex back to the
  // first is clipped too.
  Point previous = polygon.back();
  bool previousInside = inside(previous);
  for (const Point& current : polygon) {
    const bool currentInside = inside(current);
    if (currentInside) {
      if (!previousInside) out.push_back(cross(previous, current));
      out.push_back(current);
    } else if (previousInside) {
      out.push_back(cross(previous, current));
    }
    previous = current;
    previousInside = currentInside;
  }
  return out;
}

// Called only when p and q lie on opposite sides of x, so q.x differs from p.x. For example,
// p=(0,0), q=(4,2), x=1 gives t=0.25 and the point (1,0.5).
Point crossX(Point p, Point q, double x) {
  const double t = (x - p.x) / (q.x - p.x);
  return {x, p.y + t * (q.y - p.y)};
}

Point crossY(Point p, Point q, double y) {
  const double t = (y - p.y) / (q.y - p.y);
  return {p.x + t * (q.x - p.x), y};
}

double clippedArea(const Quad& quad, const TargetRect& r) {
  std::vector<Point> polygon(quad.begin(), quad.end());
  polygon = clipAgainst(
      polygon, [&](Point p) { return p.x >= r.left; }, [&](Point p, Point q) { return crossX(p, q, r.left); });
  polygon = clipAgainst(
      polygon, [&](Point p) { return p.x <= r.right; }, [&](Point p, Point q) { return crossX(p, q, r.right); });
  polygon = clipAgainst(
      polygon, [&](Point p) { return p.y >= r.bottom; }, [&](Point p, Point q) { return crossY(p, q, r.bottom); });
  polygon = clipAgainst(
      polygon, [&](Point p) { return p.y <= r.top; }, [&](Point p, Point q) { return crossY(p, q, r.top); });
  // A quad entirely outside the rectangle is clipped to fewer than three vertices and counts as no
  // area.
  return polygon.size() < 3 ? 0 : shoelaceArea(polygon);
}

}  // namespace

// For example, m = translate by 5 [1 0 0 1 5 0] and n = scale 2 [2 0 0 2 0 0] give [2 0 0 2 10 0]:
// the point is shifted first, then doubled.
Matrix multiply(const Matrix& m, const Matrix& n) {
  return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
          m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

Point transformPoint(const Matrix& m, Point p) { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }

std::optional<Matrix> invert(const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  // Near-singular matrices, with |det| below 1e-12 or a non-finite determinant, have no inverse.
  // For example, [2 0 0 2 10 0] has det 4 and inverts to [0.5 0 0 0.5 -5 0].
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return Matrix{a, b, c, d, -(m[4] * a + m[5] * c), -(m[4] * b + m[5] * d)};
}

Quad unitSquareQuad(const Matrix& m) { return rectQuad(m, 0, 0, 1, 1); }

Quad rectQuad(const Matrix& m, double x0, double y0, double x1, double y1) {
  // The corners follow the Quad order: (x0,y0), (x1,y0), (x1,y1), (x0,y1).
  return {transformPoint(m, {x0, y0}), transformPoint(m, {x1, y0}), transformPoint(m, {x1, y1}), transformPoint(m, {x0, y1})};
}

TargetRect quadBounds(const Quad& quad) {
  // Seeding with the first corner avoids infinite sentinels.
  TargetRect bounds{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
  for (const Point& p : quad) {
    bounds.left = std::min(bounds.left, p.x);
    bounds.right = std::max(bounds.right, p.x);
    bounds.bottom = std::min(bounds.bottom, p.y);
    bounds.top = std::max(bounds.top, p.y);
  }
  return bounds;
}

Point quadCentre(const Quad& quad) {
  return {(quad[0].x + quad[1].x + quad[2].x + quad[3].x) / 4, (quad[0].y + quad[1].y + quad[2].y + quad[3].y) / 4};
}

bool pointInRect(Point p, const TargetRect& r, double tolerance) {
  return p.x >= r.left - tolerance && p.x <= r.right + tolerance && p.y >= r.bottom - tolerance && p.y <= r.top + tolerance;
}

double quadCoverage(const Quad& quad, std::span<const TargetRect> targets) {
  const double area = shoelaceArea(std::vector<Point>(quad.begin(), quad.end()));
  // A zero-area quad, such as a zero-width glyph, scores 0 or 1 depending on whether its centre
  // lies within 0.75 of a rectangle.
  if (!(area > 1e-9)) {
    const Point centre = quadCentre(quad);
    return std::ranges::any_of(targets, [&](const TargetRect& r) { return pointInRect(centre, r, 0.75); }) ? 1 : 0;
  }
  double best = 0;
  // Only the best single rectangle counts, and shares are not added: a quad half under one box and
  // half under another scores 0.5.
  for (const TargetRect& r : targets) best = std::max(best, clippedArea(quad, r) / area);
  return std::min(best, 1.0);
}

bool quadTouchesTargets(const Quad& quad, std::span<const TargetRect> targets) { return quadCoverage(quad, targets) > 0; }

bool isGlyphRedacted(const Quad& quad, std::span<const TargetRect> targets) {
  const Point centre = quadCentre(quad);
  // The centre test comes first, so a small glyph with its centre in a box is redacted even when
  // under 30 % of it is covered.
  if (std::ranges::any_of(targets, [&](const TargetRect& r) { return pointInRect(centre, r, 0.01); })) return true;
  return quadCoverage(quad, targets) >= 0.3;
}

bool quadInsideOneTarget(const Quad& quad, std::span<const TargetRect> targets, double tolerance) {
  return std::ranges::any_of(
      targets, [&](const TargetRect& r) { return std::ranges::all_of(quad, [&](Point p) { return pointInRect(p, r, tolerance); }); });
}

bool rectsOverlap(const TargetRect& a, const TargetRect& b) {
  // The test is strict, so rectangles that only share an edge do not overlap.
  return std::min(a.right, b.right) - std::max(a.left, b.left) > 0 && std::min(a.top, b.top) - std::max(a.bottom, b.bottom) > 0;
}

}  // namespace corvex::engine::redaction
