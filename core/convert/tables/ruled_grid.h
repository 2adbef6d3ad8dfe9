#pragma once

// The grid a page's ruling lines draw, read for the header rows of a table whose header spans
// several lines: cells between vertical and horizontal rules, merged where a rule is missing.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/convert/tables/table_rows.h"
#include "core/render/page_paths.h"

namespace corvex::convert::tables {

// A thin box of the drawing (a rule piece), in PDF user space: x0 <= x1, y0 <= y1.
struct GridEdge {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Where along a rule it is drawn: from <= to.
struct RuleSpan {
  double from = 0, to = 0;
};

// A vertical rule at x (or a horizontal one at y) and the stretches it is drawn over, bottom up
// (left to right for a horizontal rule).
struct Rule {
  double at = 0;
  std::vector<RuleSpan> spans{};
};

struct RuledGrid {
  std::vector<Rule> vertical{};    // left to right
  std::vector<Rule> horizontal{};  // bottom to top
};

// Rectangles thinner than 2 points, and vertical or horizontal segments (as thick as their line
// width when stroked), as boxes in user space.
std::vector<GridEdge> gridEdges(std::span<const render::PathPiece> paths);

// Edges joined into rules: edges more than 2 points thick across the rule are left out, edges
// within 2 points of a rule's position belong to it, and pieces less than 10 points apart along it
// join into one stretch.
std::vector<Rule> verticalRules(std::span<const GridEdge> edges);
std::vector<Rule> horizontalRules(std::span<const GridEdge> edges);

RuledGrid ruledGridOf(std::span<const render::PathPiece> paths);

// The CSV rows of the grid from the top of the header's table (the run of grid rows around the
// row holding `headerBaseline` that a vertical rule crosses) down to that row: rows that are one
// cell across or empty left out, columns empty in all of them left out, values quoted when they
// hold a quotation mark, comma or line feed. Nothing when the baseline is in no grid row or no row
// is left.
std::optional<std::vector<std::vector<std::string>>> gridHeaderRows(const RuledGrid& grid, std::span<const Piece> items,
                                                                    double headerBaseline);

// A CSV value in quotation marks only when it needs them.
std::string quotedWhenNeeded(const std::string& value);

}  // namespace corvex::convert::tables
