/*
 * Turns one page's path pieces into horizontal ruling lines in transformed space and merges lines
 * close in y. horizontalRulingLines works per page, while combineRulingLines takes every page's
 * lines and sorts them by page and y first.
 */
#include "core/convert/tables/ruling_lines.h"

#include <algorithm>
#include <cmath>

namespace corvex::convert::tables {

namespace {

// Largest transformed y difference still counted as level; a rotating or skewing transform exceeds
// it and drops the piece.
constexpr double LEVEL_TOLERANCE = 0.001;

struct Transformed {
  double x = 0, y = 0;
};

// The matrix is laid out as a, b, c, d, e, f: x' = a x + c y + e and y' = b x + d y + f.
Transformed apply(const std::array<double, 6>& m, double x, double y) { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; }

}  // namespace

std::vector<RulingLine> horizontalRulingLines(std::span<const render::PathPiece> paths, int page, double lineMaxWidth) {
  std::vector<RulingLine> lines;
  for (const render::PathPiece& path : paths) {
    const double lineWidth = path.lineWidth.value_or(1.0);
    if (path.kind == render::PathPieceKind::rectangle) {
      if (!(path.y1 - path.y0 < lineMaxWidth)) continue;
      const Transformed left = apply(path.transform, path.x0, path.y0);
      const Transformed right = apply(path.transform, path.x1, path.y0);
      if (std::abs(left.y - right.y) > LEVEL_TOLERANCE) continue;
      lines.push_back(
          {.page = page, .x1 = std::min(left.x, right.x), .x2 = std::max(left.x, right.x), .y = left.y, .lineWidth = lineWidth});
    } else {
      // Segments must be level before their transform too, and this test is exact.
      if (path.y0 != path.y1) continue;
      const Transformed start = apply(path.transform, path.x0, path.y0);
      const Transformed end = apply(path.transform, path.x1, path.y1);
      if (std::abs(start.y - end.y) > LEVEL_TOLERANCE) continue;
      lines.push_back({.page = page, .x1 = std::min(start.x, end.x), .x2 = std::max(start.x, end.x), .y = start.y, .lineWidth = lineWidth});
    }
  }
  return lines;
}

std::vector<RulingLine> combineRulingLines(std::span<const RulingLine> lines, double yMargin) {
  std::vector<RulingLine> sorted(lines.begin(), lines.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RulingLine& a, const RulingLine& b) { return a.page != b.page ? a.page < b.page : a.y < b.y; });
  std::vector<RulingLine> combined;
  for (const RulingLine& line : sorted) {
    // A line joins the last combined line, whose y stays that of its first member: with margin
    // 0.5, lines at 0, 0.4 and 0.8 give one line at 0 and a new one at 0.8.
    if (!combined.empty() && combined.back().page == line.page && std::abs(line.y - combined.back().y) <= yMargin) {
      RulingLine& into = combined.back();
      into.x1 = std::min(into.x1, line.x1);
      into.x2 = std::max(into.x2, line.x2);
      into.lineWidth = std::max(into.lineWidth, line.lineWidth);
      continue;
    }
    combined.push_back(line);
  }
  return combined;
}

}  // namespace corvex::convert::tables
