/*
 * Maps redaction boxes onto an image's pixel grid. planImageRedaction checks that the draw's unit
 * square overlaps some box, that the XObject entry is indirect and that the sample matrix is
 * invertible. It then gathers the image's info and asks toImagePixelSelection for one selection
 * per box. For an axis-aligned draw the selection comes from fractions of the draw's bounds and is
 * used as is. For a turned or skewed draw it is the inverse-mapped hull of the box plus a
 * one-pixel margin, marked exact so that pixelCellMeetsTarget later tests each cell.
 */
#include "core/engine/redaction/image_draw_use.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/engine/redaction/image_support.h"
#include "core/util/error.h"

namespace corvex::engine::redaction {

namespace {

constexpr double AXIS_TOLERANCE = 0.001;
constexpr double SINGULAR_DETERMINANT = 0.001;
constexpr double MEET_TOLERANCE = 0.001;
// Box edges that fall on a pixel boundary up to floating-point noise do not take the next pixel.
constexpr double GRID_NOISE = 1e-9;

// A matrix entry counts as zero within 0.001, so a nearly axis-aligned draw still takes the
// axis-aligned path.
bool isZero(double value) { return std::abs(value) <= AXIS_TOLERANCE; }

// The clamp to ±1e9 keeps huge or infinite values within int range. GRID_NOISE keeps a start edge
// at 2.9999999999 on pixel 3 and an end edge at 5.0000000001 on pixel 5.
int floorToGrid(double value) { return static_cast<int>(std::clamp(std::floor(value + GRID_NOISE), -1e9, 1e9)); }
int ceilToGrid(double value) { return static_cast<int>(std::clamp(std::ceil(value - GRID_NOISE), -1e9, 1e9)); }

// Fractions [start, end] of the span low..high covered by overlapLow..overlapHigh, measured from
// the high end when the axis runs downwards.
std::array<double, 2> fractionsAlong(double low, double high, double overlapLow, double overlapHigh, bool fromHighEnd) {
  // With low 0, high 100 and an overlap of 20..50, the fractions are 0.2..0.5 from the low end and
  // 0.5..0.8 from the high end.
  const double extent = high - low;
  if (fromHighEnd) return {(high - overlapHigh) / extent, (high - overlapLow) / extent};
  return {(overlapLow - low) / extent, (overlapHigh - low) / extent};
}

std::optional<PixelSelection> clampSelection(int left, int top, int right, int bottom, int width, int height, const TargetRect& target,
                                             bool exact) {
  PixelSelection selection{.left = std::clamp(left, 0, width),
                           .top = std::clamp(top, 0, height),
                           .right = std::clamp(right, 0, width),
                           .bottom = std::clamp(bottom, 0, height),
                           .targetRect = target,
                           .exact = exact};
  // A selection that is empty after clamping, because the box is off the image or rounds to no
  // pixels, gives nothing.
  if (selection.left >= selection.right || selection.top >= selection.bottom) return std::nullopt;
  return selection;
}

// Projections of a convex polygon onto an axis.
std::array<double, 2> project(std::span<const Point> polygon, Point axis) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (Point p : polygon) {
    const double along = p.x * axis.x + p.y * axis.y;
    low = std::min(low, along);
    high = std::max(high, along);
  }
  return {low, high};
}

// Two convex polygons meet unless an edge normal of one separates them by more than the tolerance;
// that is the same as a corner of one lying in the other or two edges crossing.
bool convexPolygonsMeet(std::span<const Point> first, std::span<const Point> second) {
  // Separating-axis test: the edge normals of both polygons are tried, and any one that separates
  // the polygons ends the test.
  for (std::span<const Point> polygon : {first, second}) {
    for (size_t k = 0; k < polygon.size(); ++k) {
      const Point from = polygon[k], to = polygon[(k + 1) % polygon.size()];
      const double length = std::hypot(to.x - from.x, to.y - from.y);
      // Zero-length edges, from repeated corners, have no normal and are skipped.
      if (length <= 0) continue;
      const Point normal{-(to.y - from.y) / length, (to.x - from.x) / length};
      const auto [firstLow, firstHigh] = project(first, normal);
      const auto [secondLow, secondHigh] = project(second, normal);
      if (firstHigh < secondLow - MEET_TOLERANCE || secondHigh < firstLow - MEET_TOLERANCE) return false;
    }
  }
  return true;
}

}  // namespace

Matrix imageSampleMatrix(const Matrix& ctm) {
  // Row 0 is at the top: (u, v) maps to ctm·(u, 1 − v), so v = 0 lands on (c + e, d + f) and v = 1
  // on (e, f).
  const auto [a, b, c, d, e, f] = ctm;
  return {a, b, -c, -d, c + e, d + f};
}

std::optional<AxisMapping> imageAxisMapping(const Matrix& ctm) {
  const auto [a, b, c, d, e, f] = ctm;
  // With b and c zero, columns follow x. A negative a flips the columns. A positive d draws the
  // image upright, so rows are counted from the high y end.
  if (isZero(b) && isZero(c) && !isZero(a) && !isZero(d))
    return AxisMapping{.columnsAlongX = true, .columnsReversed = (a < 0), .rowsReversed = (d > 0)};
  // A quarter-turn draw: columns follow y, with their direction given by b, and rows follow x,
  // with their direction given by c.
  if (isZero(a) && isZero(d) && !isZero(b) && !isZero(c))
    return AxisMapping{.columnsAlongX = false, .columnsReversed = (b < 0), .rowsReversed = (c > 0)};
  return std::nullopt;
}

std::optional<PixelSelection> toImagePixelSelection(const Matrix& ctm, const TargetRect& bounds,
                                                    const std::optional<AxisMapping>& axisMapping, int pixelWidth, int pixelHeight,
                                                    const TargetRect& target) {
  const TargetRect overlap{.left = std::max(bounds.left, target.left),
                           .bottom = std::max(bounds.bottom, target.bottom),
                           .right = std::min(bounds.right, target.right),
                           .top = std::min(bounds.top, target.top)};
  // Only an overlap with positive area selects anything.
  if (overlap.left >= overlap.right || overlap.bottom >= overlap.top) return std::nullopt;

  if (axisMapping) {
    // Each page axis takes the reversal flag of whichever sample axis runs along it.
    const std::array<double, 2> alongX =
        fractionsAlong(bounds.left, bounds.right, overlap.left, overlap.right,
                       axisMapping->columnsAlongX ? axisMapping->columnsReversed : axisMapping->rowsReversed);
    const std::array<double, 2> alongY =
        fractionsAlong(bounds.bottom, bounds.top, overlap.bottom, overlap.top,
                       axisMapping->columnsAlongX ? axisMapping->rowsReversed : axisMapping->columnsReversed);
    const std::array<double, 2> columns = axisMapping->columnsAlongX ? alongX : alongY;
    const std::array<double, 2> rows = axisMapping->columnsAlongX ? alongY : alongX;
    // Starts are floored and ends ceiled, so partly covered pixels are included: fractions
    // 0.25..0.5 of 10 pixels give columns 2..5.
    return clampSelection(floorToGrid(columns[0] * pixelWidth), floorToGrid(rows[0] * pixelHeight), ceilToGrid(columns[1] * pixelWidth),
                          ceilToGrid(rows[1] * pixelHeight), pixelWidth, pixelHeight, target, false);
  }

  const std::optional<Matrix> inverse = invert(imageSampleMatrix(ctm));
  if (!inverse) return std::nullopt;
  double minU = std::numeric_limits<double>::infinity(), maxU = -minU, minV = minU, maxV = -minU;
  // The target's corners are used rather than the overlap's; clamping then keeps the selection
  // inside the image.
  for (Point corner : {Point{target.left, target.bottom}, Point{target.right, target.bottom}, Point{target.right, target.top},
                       Point{target.left, target.top}}) {
    const Point sample = transformPoint(*inverse, corner);
    minU = std::min(minU, sample.x);
    maxU = std::max(maxU, sample.x);
    minV = std::min(minV, sample.y);
    maxV = std::max(maxV, sample.y);
  }
  // One pixel of margin on every side: the exact test decides each pixel of it.
  return clampSelection(floorToGrid(minU * pixelWidth) - 1, floorToGrid(minV * pixelHeight) - 1, ceilToGrid(maxU * pixelWidth) + 1,
                        ceilToGrid(maxV * pixelHeight) + 1, pixelWidth, pixelHeight, target, true);
}

bool pixelCellMeetsTarget(const Matrix& sampleMatrix, int pixelWidth, int pixelHeight, int column, int row, const TargetRect& target) {
  // The cell's corners in sample space map to a page quad. A cheap bounding-box rejection runs
  // before the polygon test.
  const double u0 = static_cast<double>(column) / pixelWidth, u1 = static_cast<double>(column + 1) / pixelWidth;
  const double v0 = static_cast<double>(row) / pixelHeight, v1 = static_cast<double>(row + 1) / pixelHeight;
  const Quad cell = rectQuad(sampleMatrix, u0, v0, u1, v1);
  const TargetRect cellBounds = quadBounds(cell);
  if (cellBounds.right < target.left - MEET_TOLERANCE || cellBounds.left > target.right + MEET_TOLERANCE ||
      cellBounds.top < target.bottom - MEET_TOLERANCE || cellBounds.bottom > target.top + MEET_TOLERANCE)
    return false;
  const std::array<Point, 4> box{Point{target.left, target.bottom}, Point{target.right, target.bottom}, Point{target.right, target.top},
                                 Point{target.left, target.top}};
  return convexPolygonsMeet(cell, box);
}

std::optional<ImageMutationPlan> planImageRedaction(QPDF& /*qpdf*/, const ImageDraw& draw, std::span<const TargetRect> targets) {
  const TargetRect bounds = quadBounds(unitSquareQuad(draw.ctm));
  // When no box reaches the draw's bounds, there is no plan and the XObject is never looked up.
  if (std::none_of(targets.begin(), targets.end(), [&](const TargetRect& target) { return rectsOverlap(bounds, target); }))
    return std::nullopt;

  QPDFObjectHandle xObjects = draw.xObjectDict;
  // A missing dictionary gives null, which is not indirect, so it takes the same refusal as an
  // inline image.
  QPDFObjectHandle entry = xObjects.isDictionary() ? xObjects.getKey(draw.name) : QPDFObjectHandle::newNull();
  if (!entry.isIndirect()) throw Error("Inline XObject " + draw.name + " is not supported by zid-oroz rectangle redaction yet.");

  ImageMutationPlan plan;
  plan.draw = draw;
  plan.bounds = bounds;
  plan.sampleMatrix = imageSampleMatrix(draw.ctm);
  const auto [a, b, c, d, e, f] = plan.sampleMatrix;
  const std::optional<Matrix> inverse = invert(plan.sampleMatrix);
  // A determinant magnitude of 0.001 or less is refused even if invert succeeds; the negated
  // comparison also refuses a NaN determinant.
  if (!(std::abs(a * d - b * c) > SINGULAR_DETERMINANT) || !inverse)
    throw Error("Image XObject " + draw.name + " uses a singular transform, which zid-oroz rectangle redaction does not support yet.");
  plan.inverseSampleMatrix = *inverse;
  plan.axisMapping = imageAxisMapping(draw.ctm);
  // An unsupported image throws here, only after the geometric checks have passed.
  plan.info = resolveSupportedImageInfo(entry, draw.name);

  for (const TargetRect& target : targets) {
    if (std::optional<PixelSelection> selection =
            toImagePixelSelection(draw.ctm, bounds, plan.axisMapping, plan.info.pixelWidth, plan.info.pixelHeight, target))
      plan.selections.push_back(*selection);
  }
  // Boxes that overlap the bounds but select no pixel after clamping produce no plan.
  if (plan.selections.empty()) return std::nullopt;
  return plan;
}

}  // namespace corvex::engine::redaction
