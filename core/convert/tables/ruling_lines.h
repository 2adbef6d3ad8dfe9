#pragma once

// Horizontal ruling lines of a page: thin rectangles and level segments of its paths.

#include <span>
#include <vector>

#include "core/render/page_paths.h"

namespace corvex::convert::tables {

struct RulingLine {
  int page = 0;                  // 1-based
  double x1 = 0, x2 = 0, y = 0;  // x1 <= x2, PDF user space (y up)
  double lineWidth = 1;          // 1 when the path was not stroked
};

// A rectangle lower than `lineMaxWidth` (a negative height counts as lower) whose bottom corners
// stay level after its transform, and a segment level before and after its transform.
std::vector<RulingLine> horizontalRulingLines(std::span<const render::PathPiece> paths, int page, double lineMaxWidth);

// The lines as reported: lines of one page whose y differ by at most `yMargin` become one line
// across all of them with the widest line width; pages in order, each from the bottom up.
std::vector<RulingLine> combineRulingLines(std::span<const RulingLine> lines, double yMargin);

}  // namespace corvex::convert::tables
