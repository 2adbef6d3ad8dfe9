/*
 * Finds the ruling lines a page draws and reads the header rows of a ruled table from them.
 * gridEdges turns thin rectangles and straight segments into boxes in user space, and
 * verticalRules and horizontalRules group those boxes into rules with the stretches they cover;
 * ruledGridOf does both. gridHeaderRows builds rows and columns between the rules and merges cells
 * where a rule piece is missing. It then places each text piece in the cell holding it and returns
 * the kept rows as CSV values.
 */
#include "core/convert/tables/ruled_grid.h"

#include <algorithm>
#include <cmath>

namespace corvex::convert::tables {

namespace {

constexpr double EDGE_MAX_THICKNESS = 2;    // a rectangle thinner than this is a rule piece
constexpr double RULE_POSITION_MARGIN = 2;  // edges this close across belong to one rule
constexpr double RUN_JOIN_GAP = 10;         // pieces this close along a rule join
constexpr double RUN_MIN_LENGTH = 2;        // shorter stretches are not rules
constexpr double FOUND_MARGIN = 5;          // a frame end this close to a horizontal rule is that rule
constexpr double SAME_LINE_MARGIN = 5;      // text of one cell this far apart in y is on another line

struct Corner {
  double x = 0, y = 0;
};

// Applies the PDF matrix [a b c d e f]: x' = a·x + c·y + e, y' = b·x + d·y + f.
Corner apply(const std::array<double, 6>& m, double x, double y) { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; }

// Transforming two opposite corners and taking min and max keeps x0 <= x1 and y0 <= y1 even when
// the matrix flips an axis.
GridEdge boxBetween(const std::array<double, 6>& transform, Corner a, Corner b) {
  const Corner p = apply(transform, a.x, a.y);
  const Corner q = apply(transform, b.x, b.y);
  return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

// The rule-building of one axis over edges seen as (position across, from, to along, thickness).
struct AxisEdge {
  double across = 0, from = 0, to = 0, thickness = 0;
};

// Sorts the edges in place by start, then grows a run while the next piece starts at most 10
// points past its end. [0,50] and [55,100] become [0,100], but [0,50] and [70,100] stay two runs.
// Runs 2 points long or less are dropped.
std::vector<RuleSpan> spansOf(std::vector<AxisEdge>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const AxisEdge& a, const AxisEdge& b) { return a.from < b.from; });
  std::vector<RuleSpan> runs;
  std::optional<RuleSpan> run;
  auto close = [&] {
    if (run && run->to - run->from > RUN_MIN_LENGTH) runs.push_back(*run);
  };
  for (const AxisEdge& edge : edges) {
    if (run && edge.from <= run->to + RUN_JOIN_GAP) {
      run->to = std::max(run->to, edge.to);
      continue;
    }
    close();
    run = RuleSpan{edge.from, edge.to};
  }
  close();
  std::vector<RuleSpan> spans;
  for (const RuleSpan& span : runs) {
    if (!spans.empty() && span.from <= spans.back().to) {
      spans.back().to = std::max(spans.back().to, span.to);
    } else {
      spans.push_back(span);
    }
  }
  return spans;
}

// A rule takes each edge within 2 points of its first edge, and at stays that first, smallest
// position. With edges at 100, 101.5 and 103, the third starts a new rule at 103. Rules whose
// stretches were all too short are dropped, and rules come out in ascending order.
std::vector<Rule> rulesOf(std::vector<AxisEdge> edges) {
  std::erase_if(edges, [](const AxisEdge& edge) { return edge.thickness > EDGE_MAX_THICKNESS; });
  std::stable_sort(edges.begin(), edges.end(),
                   [](const AxisEdge& a, const AxisEdge& b) { return a.across != b.across ? a.across < b.across : a.from < b.from; });
  std::vector<Rule> rules;
  std::vector<AxisEdge> members;
  double at = 0;
  auto finish = [&] {
    if (members.empty()) return;
    Rule rule{.at = at, .spans = spansOf(members)};
    if (!rule.spans.empty()) rules.push_back(std::move(rule));
    members.clear();
  };
  for (const AxisEdge& edge : edges) {
    if (!members.empty() && edge.across > at + RULE_POSITION_MARGIN) finish();
    if (members.empty()) at = edge.across;
    members.push_back(edge);
  }
  finish();
  return rules;
}

bool spansCover(const std::vector<RuleSpan>& spans, double middle) {
  return std::any_of(spans.begin(), spans.end(), [middle](const RuleSpan& span) { return span.from <= middle && middle <= span.to; });
}

bool found(const std::vector<Rule>& rules, double value) {
  return std::any_of(rules.begin(), rules.end(), [value](const Rule& rule) { return std::abs(rule.at - value) <= FOUND_MARGIN; });
}

// A horizontal boundary of the grid; the frame's own ends, when no rule is drawn there, close
// every column.
struct Boundary {
  double y = 0;
  const std::vector<RuleSpan>* spans = nullptr;  // null: across the whole grid
  // A frame end with no spans covers every x, so no cell ever spans across it.
  bool covers(double x) const { return !spans || spansCover(*spans, x); }
};

struct Cell {
  // Each grid cell points at the top-left cell of the merged cell it belongs to; only that origin
  // collects text.
  size_t originRow = 0, originColumn = 0;
  bool assigned = false;
  std::string text{};
  // Baseline of the last piece added, which picks a space or a line break before the next one.
  double lastBaseline = 0;
};

}  // namespace

std::vector<GridEdge> gridEdges(std::span<const render::PathPiece> paths) {
  std::vector<GridEdge> edges;
  for (const render::PathPiece& path : paths) {
    if (path.kind == render::PathPieceKind::rectangle) {
      // The negated comparison also passes over a rectangle whose size is not a number.
      if (!(std::min(path.x1 - path.x0, path.y1 - path.y0) < EDGE_MAX_THICKNESS)) continue;
      edges.push_back(boxBetween(path.transform, {path.x0, path.y0}, {path.x1, path.y1}));
      continue;
    }
    // A stroke is widened by half its line width on each side, and with no line width the box has
    // no thickness. Segments that are neither vertical nor horizontal are left out.
    const double half = path.lineWidth.value_or(0.0) / 2;
    if (path.x0 == path.x1) {
      edges.push_back(boxBetween(path.transform, {path.x0 - half, path.y0}, {path.x1 + half, path.y1}));
    } else if (path.y0 == path.y1) {
      edges.push_back(boxBetween(path.transform, {path.x0, path.y0 - half}, {path.x1, path.y1 + half}));
    }
  }
  return edges;
}

std::vector<Rule> verticalRules(std::span<const GridEdge> edges) {
  std::vector<AxisEdge> axis;
  axis.reserve(edges.size());
  // A vertical rule's position is the box's left edge and its thickness the box width;
  // horizontalRules mirrors this with y.
  for (const GridEdge& edge : edges) axis.push_back({.across = edge.x0, .from = edge.y0, .to = edge.y1, .thickness = edge.x1 - edge.x0});
  return rulesOf(std::move(axis));
}

std::vector<Rule> horizontalRules(std::span<const GridEdge> edges) {
  std::vector<AxisEdge> axis;
  axis.reserve(edges.size());
  for (const GridEdge& edge : edges) axis.push_back({.across = edge.y0, .from = edge.x0, .to = edge.x1, .thickness = edge.y1 - edge.y0});
  return rulesOf(std::move(axis));
}

RuledGrid ruledGridOf(std::span<const render::PathPiece> paths) {
  const std::vector<GridEdge> edges = gridEdges(paths);
  return {.vertical = verticalRules(edges), .horizontal = horizontalRules(edges)};
}

std::string quotedWhenNeeded(const std::string& value) {
  // Only a quotation mark, comma or line feed calls for quotes, and inside them each quotation
  // mark is doubled: a"b becomes "a""b".
  if (value.find_first_of("\",\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::optional<std::vector<std::vector<std::string>>> gridHeaderRows(const RuledGrid& grid, std::span<const Piece> items,
                                                                    double headerBaseline) {
  const std::vector<Rule>& columnsAt = grid.vertical;
  // Fewer than two vertical rules bound no column.
  if (columnsAt.size() < 2) return std::nullopt;

  // Horizontal boundaries, top to bottom, with the frame's ends where no rule is drawn.
  double high = columnsAt.front().spans.front().to;
  double low = columnsAt.front().spans.back().from;
  for (const Rule& rule : columnsAt) {
    high = std::max(high, rule.spans.front().to);
    low = std::min(low, rule.spans.back().from);
  }
  // Each horizontal rule closes only the columns its stretches cross. A frame end with no
  // horizontal rule within 5 points is added as a boundary across the whole grid. Sorting by
  // descending y makes rows run top to bottom.
  std::vector<Boundary> boundaries;
  for (const Rule& rule : grid.horizontal) boundaries.push_back({rule.at, &rule.spans});
  if (!found(grid.horizontal, low)) boundaries.push_back({low, nullptr});
  if (!found(grid.horizontal, high)) boundaries.push_back({high, nullptr});
  std::stable_sort(boundaries.begin(), boundaries.end(), [](const Boundary& a, const Boundary& b) { return a.y > b.y; });
  if (boundaries.size() < 2) return std::nullopt;

  const size_t rowCount = boundaries.size() - 1, columnCount = columnsAt.size() - 1;
  auto columnMiddle = [&](size_t c) { return (columnsAt[c].at + columnsAt[c + 1].at) / 2; };
  auto rowMiddle = [&](size_t r) { return (boundaries[r].y + boundaries[r + 1].y) / 2; };
  // Row r lies between boundaries[r] above and boundaries[r+1] below, lower edge included, so a
  // baseline exactly on a boundary belongs to the row above it. Likewise, an x on a vertical rule
  // belongs to the column on its right.
  auto rowHolding = [&](double y) -> std::optional<size_t> {
    for (size_t r = 0; r < rowCount; ++r)
      if (boundaries[r + 1].y <= y && y < boundaries[r].y) return r;
    return std::nullopt;
  };
  auto columnHolding = [&](double x) -> std::optional<size_t> {
    for (size_t c = 0; c < columnCount; ++c)
      if (columnsAt[c].at <= x && x < columnsAt[c + 1].at) return c;
    return std::nullopt;
  };
  const auto headerRow = rowHolding(headerBaseline);
  if (!headerRow) return std::nullopt;

  // The header's table is the run of grid rows around it that a vertical rule crosses: with two
  // ruled tables on a page, the rows of one are neither the header of the other nor room for its
  // cells to span into.
  auto crossed = [&](size_t r) {
    // A row belongs to the header's table when some vertical rule's stretches cross its middle;
    // the run stops at the first row that no rule crosses.
    return std::any_of(columnsAt.begin(), columnsAt.end(), [&](const Rule& rule) { return spansCover(rule.spans, rowMiddle(r)); });
  };
  size_t firstRow = *headerRow, lastRow = *headerRow;
  while (firstRow > 0 && crossed(firstRow - 1)) --firstRow;
  while (lastRow + 1 < rowCount && crossed(lastRow + 1)) ++lastRow;

  // Cells, each covered one pointing at the cell whose span covers it.
  std::vector<std::vector<Cell>> cells(rowCount, std::vector<Cell>(columnCount));
  for (size_t r = firstRow; r <= lastRow; ++r) {
    for (size_t c = 0; c < columnCount; ++c) {
      if (cells[r][c].assigned) continue;
      // The cell grows down while the boundary below misses the middle of column c, and right
      // while the next vertical rule misses the middle of row r. Growth stays inside the header's
      // table and the grid, and assigned cells keep their origin.
      size_t spanRow = r, spanColumn = c;
      while (spanRow < lastRow && !boundaries[spanRow + 1].covers(columnMiddle(c))) ++spanRow;
      while (spanColumn + 1 < columnCount && !spansCover(columnsAt[spanColumn + 1].spans, rowMiddle(r))) ++spanColumn;
      for (size_t rr = r; rr <= spanRow; ++rr)
        for (size_t cc = c; cc <= spanColumn; ++cc)
          if (!cells[rr][cc].assigned) cells[rr][cc] = Cell{.originRow = r, .originColumn = c, .assigned = true};
    }
  }

  for (const Piece& item : items) {
    const auto r = rowHolding(item.y);
    const auto c = columnHolding(item.x);
    // Text outside the header's table, or outside every row or column, is ignored.
    if (!r || !c || *r < firstRow || *r > lastRow) continue;
    const Cell& placed = cells[*r][*c];
    // Text goes to the origin cell, so a merged cell gathers all its pieces in the order items
    // gives them.
    Cell& cell = cells[placed.originRow][placed.originColumn];
    if (!cell.text.empty()) {
      // Text of one line of a cell cut into pieces is joined with a space, as a reader shows it.
      cell.text += std::abs(item.y - cell.lastBaseline) > SAME_LINE_MARGIN ? "\n" : " ";
    }
    cell.text += item.str;
    cell.lastBaseline = item.y;
  }

  // Only the origin reports the text, so a merged cell's value appears once, in its top-left
  // position.
  auto valueAt = [&](size_t r, size_t c) -> const std::string& {
    static const std::string EMPTY;
    const Cell& cell = cells[r][c];
    return cell.originRow == r && cell.originColumn == c ? cell.text : EMPTY;
  };
  std::vector<size_t> keptRows;
  for (size_t r = firstRow; r <= *headerRow; ++r) {
    const bool oneCellAcross = std::all_of(cells[r].begin(), cells[r].end(), [&](const Cell& cell) {
      return cell.originRow == cells[r][0].originRow && cell.originColumn == cells[r][0].originColumn;
    });
    bool empty = true;
    for (size_t c = 0; c < columnCount; ++c) empty = empty && valueAt(r, c).empty();
    // A row that is one merged cell across, such as a title bar, or that holds no text is left
    // out.
    if (!oneCellAcross && !empty) keptRows.push_back(r);
  }
  if (keptRows.empty()) return std::nullopt;
  // A column is kept when any kept row has text in it.
  std::vector<size_t> keptColumns;
  for (size_t c = 0; c < columnCount; ++c)
    if (std::any_of(keptRows.begin(), keptRows.end(), [&](size_t r) { return !valueAt(r, c).empty(); })) keptColumns.push_back(c);

  std::vector<std::vector<std::string>> rows;
  for (size_t r : keptRows) {
    std::vector<std::string> values;
    for (size_t c : keptColumns) values.push_back(quotedWhenNeeded(valueAt(r, c)));
    rows.push_back(std::move(values));
  }
  return rows;
}

}  // namespace corvex::convert::tables
