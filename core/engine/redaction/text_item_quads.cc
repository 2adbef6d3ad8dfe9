// Text items of the rendering library as quadrilaterals on the page.

#include <cmath>

#include "core/engine/redaction/redaction_plan.h"

namespace corvex::engine::redaction {

Quad textItemQuad(const render::TextItem& item) {
  // The transform's first column gives the baseline direction and its second the upward direction;
  // each is normalised, and a near-zero column falls back to +x or to u turned a quarter turn.
  // Example: height 10 gives descent 2.5 and a quad 12.5 tall.
  const auto& [a, b, c, d, e, f] = item.transform;
  Point u{1, 0};
  if (const double length = std::hypot(a, b); length > 1e-9) u = {a / length, b / length};
  Point v{-u.y, u.x};
  if (const double length = std::hypot(c, d); length > 1e-9) v = {c / length, d / length};
  const double descent = 0.25 * item.height;
  const Point origin{e - v.x * descent, f - v.y * descent};
  const double w = item.width, h = item.height + descent;
  return {origin, Point{origin.x + u.x * w, origin.y + u.y * w}, Point{origin.x + u.x * w + v.x * h, origin.y + u.y * w + v.y * h},
          Point{origin.x + v.x * h, origin.y + v.y * h}};
}

}  // namespace corvex::engine::redaction
