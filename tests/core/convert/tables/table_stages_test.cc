// The table extractor's stages on records: rows, merging, ruling lines, the multi-line header
// between two ruling lines, the ruled grid and combining.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert/tables/ruled_grid.h"
#include "core/convert/tables/ruling_lines.h"
#include "core/convert/tables/table_csv.h"
#include "core/convert/tables/table_detection.h"
#include "core/convert/tables/table_rows.h"

namespace corvex::convert::tables {
namespace {

// Builds a piece with index 0 and, by default, a height of 10.
Piece piece(std::string text, double x, double y, double width, double height = 10) {
  return {.str = std::move(text), .index = 0, .x = x, .y = y, .width = width, .height = height};
}

// Collects a row's piece strings in row order, for comparison.
std::vector<std::string> texts(const TextRow& row) {
  std::vector<std::string> result;
  for (const Piece& p : row.pieces) result.push_back(p.str);
  return result;
}

// High (700.004) and Right (699.996) both round to the key "700.00" and form the first row,
// because rows run from the highest baseline down. The blank item is dropped, yet Right keeps
// index 3, its position in content.items, which counts the blank item.
TEST(TableRows, PiecesOnOneRoundedBaselineShareARowFromTheTopDown) {
  render::PageTextContent content;
  auto item = [](std::string text, double x, double y) {
    // The transform scales by 10 and places the item's origin at (x, y).
    return render::TextItem{.str = std::move(text), .transform = {10, 0, 0, 10, x, y}, .width = 20, .height = 10, .fontName = "F1"};
  };
  content.items = {item("Low", 72, 600.001), item("High", 72, 700.004), item("  ", 150, 700), item("Right", 150, 699.996)};
  const auto pieces = piecesOf(content);
  ASSERT_EQ(pieces.size(), 3u) << "the blank item is left out";
  const auto rows = groupRows(pieces);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, "700.00");
  EXPECT_EQ(texts(rows[0]), (std::vector<std::string>{"High", "Right"}));
  EXPECT_EQ(rows[1].key, "600.00");
  EXPECT_EQ(rows[0].pieces[1].index, 3u);
}

// One row-merging scenario: where the second piece lies, and the expected rows with their pieces'
// texts.
struct MergeCase {
  const char* name;
  double secondBaseline;  // the row below the one at 700
  double secondX;         // where its piece starts; the first row's piece ends at 100
  std::vector<std::vector<std::string>> rows;
};

class RowMerging : public ::testing::TestWithParam<MergeCase> {};

// The pieces are given out of x order. Every expected row lists its pieces from left to right.
TEST_P(RowMerging, JoinsOverlappingRowsAndFusesClosePieces) {
  std::vector<TextRow> rows =
      groupRows(std::vector<Piece>{piece("Far", 300, 700, 20), piece("Coffee", 72, 700, 28),
                                   piece("shop", GetParam().secondX, GetParam().secondBaseline, 20, 8), piece("Next", 72, 680, 20)});
  // In these cases a 3-point gap after Coffee's right edge at 100 fuses the pieces and a 4-point
  // gap does not. A baseline 3 below 700 joins the row, and one 8 below stays its own row.
  mergeRows(rows, 3.5);
  std::vector<std::vector<std::string>> seen;
  for (const TextRow& row : rows) seen.push_back(texts(row));
  EXPECT_EQ(seen, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowMerging,
                         ::testing::Values(MergeCase{"OverlappingAndCloseFuse", 697, 103, {{"Coffee shop", "Far"}, {"Next"}}},
                                           MergeCase{"OverlappingButApartStaySeparate", 697, 104, {{"Coffee", "shop", "Far"}, {"Next"}}},
                                           MergeCase{"BelowTheTallestPieceStaysARow", 692, 103, {{"Coffee", "Far"}, {"shop"}, {"Next"}}}),
                         [](const auto& named) { return std::string(named.param.name); });

// The fused width runs from the first piece's left edge (72) to the last piece's right edge (100),
// giving 28 rather than the sum of 25. The expected text has a single space at each join.
TEST(TableRows, FusedPieceReachesTheRightEdgeOfTheLast) {
  std::vector<TextRow> rows = groupRows(std::vector<Piece>{piece("A ", 72, 700, 10), piece(" b", 84, 698, 10), piece("c", 95, 698, 5)});
  mergeRows(rows, 3.5);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].pieces.size(), 1u);
  EXPECT_EQ(rows[0].pieces[0].str, "A b c");
  EXPECT_DOUBLE_EQ(rows[0].pieces[0].width, 28);
}

// Builds a rectangle path piece with the identity transform by default.
render::PathPiece rectangle(double x0, double y0, double x1, double y1, std::array<double, 6> transform = {1, 0, 0, 1, 0, 0}) {
  return {.kind = render::PathPieceKind::rectangle, .x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .transform = transform};
}
// Builds a segment; a missing width leaves lineWidth empty.
render::PathPiece segment(double x0, double y0, double x1, double y1, std::optional<double> width = std::nullopt,
                          std::array<double, 6> transform = {1, 0, 0, 1, 0, 0}) {
  return {.kind = render::PathPieceKind::segment, .x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .transform = transform, .lineWidth = width};
}

struct LineCase {
  const char* name;
  render::PathPiece path;
  std::vector<std::array<double, 4>> lines;  // x1, x2, y, lineWidth
};

class RulingLineScan : public ::testing::TestWithParam<LineCase> {};

// Each found line must carry the page number passed in (3). The expected tuples list x1 before x2
// whatever direction the path was drawn in. The rotated transforms must yield no horizontal line.
TEST_P(RulingLineScan, FindsHorizontalLines) {
  const std::vector<render::PathPiece> paths{GetParam().path};
  std::vector<std::array<double, 4>> seen;
  for (const RulingLine& line : horizontalRulingLines(paths, 3, 2)) {
    EXPECT_EQ(line.page, 3);
    seen.push_back({line.x1, line.x2, line.y, line.lineWidth});
  }
  EXPECT_EQ(seen, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RulingLineScan,
    ::testing::Values(LineCase{"ThinRectangle", rectangle(500, 100, 72, 101), {{72, 500, 100, 1}}},
                      LineCase{"RectangleDrawnDownwardsCountsAsThin", rectangle(72, 300, 500, 200), {{72, 500, 300, 1}}},
                      LineCase{"ThickRectangleIsNoLine", rectangle(72, 100, 500, 102), {}},
                      LineCase{"RectangleUnderScaleAndShift", rectangle(0, 0, 200, 1, {2, 0, 0, 2, 10, 50}), {{10, 410, 50, 1}}},
                      LineCase{"RectangleTurnedUprightIsNoLine", rectangle(0, 0, 200, 1, {0, 1, -1, 0, 300, 100}), {}},
                      LineCase{"StrokedLevelSegment", segment(400, 650, 100, 650, 0.5), {{100, 400, 650, 0.5}}},
                      LineCase{"SlopedSegmentIsNoLine", segment(100, 650, 400, 651, 0.5), {}},
                      LineCase{"LevelSegmentTurnedUprightIsNoLine", segment(100, 650, 400, 650, 1, {0, 1, -1, 0, 0, 0}), {}}),
    [](const auto& named) { return std::string(named.param.name); });

// With a margin of 0.5, the two page-1 lines at 700 and 700.3 are expected to combine into one
// line from 72 to 300 with the larger width, 2. The page-2 line at 700.2 stays apart. The asserted
// indices imply output ordered by page, then lower y first, so combined[0] is the line at 690.
TEST(RulingLines, ReportedLinesCombineWithinTheMarginPerPage) {
  const std::vector<RulingLine> lines{{.page = 1, .x1 = 100, .x2 = 300, .y = 700.3, .lineWidth = 2},
                                      {.page = 1, .x1 = 72, .x2 = 200, .y = 700, .lineWidth = 0.5},
                                      {.page = 1, .x1 = 72, .x2 = 200, .y = 690, .lineWidth = 1},
                                      {.page = 2, .x1 = 72, .x2 = 200, .y = 700.2, .lineWidth = 1}};
  const auto combined = combineRulingLines(lines, 0.5);
  ASSERT_EQ(combined.size(), 3u);
  EXPECT_EQ(combined[1].page, 1);
  EXPECT_DOUBLE_EQ(combined[1].x1, 72);
  EXPECT_DOUBLE_EQ(combined[1].x2, 300);
  EXPECT_DOUBLE_EQ(combined[1].lineWidth, 2);
  EXPECT_EQ(combined[2].page, 2);
}

// A header whose column titles take two lines between two ruling lines above the header row.
PageLayout twoLineHeaderLayout() {
  // Rows and items hold the same pieces; rows are grouped by baseline.
  PageLayout layout{.page = 1};
  // The titles sit 2 to 3 points off the header's left edges: too far to pair with it, close
  // enough to group with each other.
  std::vector<Piece> pieces{piece("Unit", 202, 748, 20),  piece("Net", 300, 748, 18),    piece("Item", 72, 738, 20),
                            piece("price", 203, 738, 28), piece("amount", 302, 738, 36), piece("Code", 72, 716, 22),
                            piece("Value", 200, 716, 24), piece("Total", 300, 716, 24),  piece("A-1", 72, 700, 15),
                            piece("4", 200, 700, 5),      piece("4.00", 300, 700, 20),   piece("B-2", 72, 684, 15),
                            piece("7", 200, 684, 5),      piece("14.00", 300, 684, 25)};
  layout.rows = groupRows(pieces);
  layout.items = pieces;
  // The two lines at 760 and 730 enclose the title rows at 748 and 738. The header row (Code,
  // Value, Total) at 716 lies below them.
  layout.lines = {{.page = 1, .x1 = 66, .x2 = 400, .y = 760}, {.page = 1, .x1 = 66, .x2 = 400, .y = 730}};
  return layout;
}

// Each column's two title lines are joined with a space ("Unit" and "price"). The CSV is expected
// to open with a "Table 1" line, then the joined titles, then the 716 row before the data, and to
// end with a blank line.
TEST(TableDetection, TitlesBetweenTwoLinesBecomeTheHeaderAndTheHeaderRowComesFirst) {
  const auto tables = detectTables(twoLineHeaderLayout(), {});
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].headerTextMap, (std::vector<std::string>{"Item", "Unit price", "Net amount"}));
  EXPECT_FALSE(tables[0].fallbackRows);
  EXPECT_EQ(tablesCsv(tables, optionTolerances({})),
            "Table 1\n"
            "\"Item\",\"Unit price\",\"Net amount\"\n"
            "\"Code\",\"Value\",\"Total\"\n"
            "\"A-1\",\"4\",\"4.00\"\n"
            "\"B-2\",\"7\",\"14.00\"\n"
            "\n");
}

// Without ruling lines, default options detect nothing. With validation off, a table is found that
// starts at the 716 row and has three rows.
TEST(TableDetection, LineValidationCanBeSwitchedOff) {
  PageLayout layout = twoLineHeaderLayout();
  layout.lines.clear();
  EXPECT_TRUE(detectTables(layout, {}).empty());
  const auto tables = detectTables(layout, {.enableHorizontalLineValidation = false});
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows.front().key, "716.00");
  EXPECT_EQ(tables[0].rows.size(), 3u) << "without two lines above, the header row is not repeated";
}

// Rules as thin filled rectangles, the way the grid sees them.
std::vector<render::PathPiece> gridPaths(const std::vector<std::array<double, 3>>& horizontal,
                                         const std::vector<std::array<double, 3>>& vertical) {
  std::vector<render::PathPiece> paths;
  for (const auto& [y, x1, x2] : horizontal) paths.push_back(rectangle(x1, y - 0.25, x2, y + 0.25));
  for (const auto& [x, y1, y2] : vertical) paths.push_back(segment(x, y1, x, y2, 0.5));
  return paths;
}

// Verticals at 50, 150, 250 and 350 and rules at 700, 660 and 640 make three columns and two rows.
// Baseline 670 falls in the 660–700 row. Its middle cell joins the lines at 685 and 670 with a
// newline and is quoted. The quotation mark in 12" is doubled inside quotes. The "x" at 646 is in
// the lower row and is not returned.
TEST(RuledGrid, CellsWithTwoLinesAndQuotationMarksAreQuoted) {
  // Three columns; the header row's middle cell holds two lines of text.
  const auto grid = ruledGridOf(
      gridPaths({{700, 50, 350}, {660, 50, 350}, {640, 50, 350}}, {{50, 640, 700}, {150, 640, 700}, {250, 640, 700}, {350, 640, 700}}));
  ASSERT_EQ(grid.vertical.size(), 4u);
  ASSERT_EQ(grid.horizontal.size(), 3u);
  const std::vector<Piece> items{piece("Size", 56, 670, 20), piece("Unit", 156, 685, 20), piece("price", 156, 670, 25),
                                 piece("12\"", 256, 670, 15), piece("x", 56, 646, 5)};
  const auto rows = gridHeaderRows(grid, items, 670);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::vector<std::string>>{{"Size", "\"Unit\nprice\"", "\"12\"\"\""}}));
  EXPECT_FALSE(gridHeaderRows(grid, items, 720)) << "a baseline above the grid is in no row";
}

// The expected cells come from the 660–700 row only. "Title" at 720 lies above the vertical rules'
// tops and is left out, and the empty 250–350 column is dropped.
TEST(RuledGrid, FrameEndsWithoutARuleBecomeBoundariesAndEmptyColumnsGo) {
  // No rule along the top: the vertical rules' upper end closes the grid; the last column is empty.
  const auto grid =
      ruledGridOf(gridPaths({{660, 50, 350}, {640, 50, 350}}, {{50, 640, 700}, {150, 640, 700}, {250, 640, 700}, {350, 640, 700}}));
  const std::vector<Piece> items{piece("Size", 56, 670, 20), piece("Weight", 156, 670, 20), piece("Title", 56, 720, 20)};
  const auto rows = gridHeaderRows(grid, items, 670);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::vector<std::string>>{{"Size", "Weight"}}));
}

// The first two edges near x = 100 are 8 points apart (50 to 58) and are expected to form one span
// from 0 to 90. The edge at 101 from 200 to 260 joins the same rule as a second span. The 5-wide
// edge at 300 and the 1-tall edge at 400 give no rule.
TEST(RuledGrid, EdgesJoinIntoRulesAcrossSmallGaps) {
  const std::vector<GridEdge> edges{
      {100, 0, 100.5, 50}, {100.2, 58, 100.7, 90}, {101, 200, 101.5, 260}, {300, 0, 305, 90}, {400, 0, 400.5, 1}};
  const auto rules = verticalRules(edges);
  ASSERT_EQ(rules.size(), 1u) << "the thick edge and the too-short one are no rules";
  EXPECT_DOUBLE_EQ(rules[0].at, 100);
  ASSERT_EQ(rules[0].spans.size(), 2u);
  EXPECT_DOUBLE_EQ(rules[0].spans[0].from, 0);
  EXPECT_DOUBLE_EQ(rules[0].spans[0].to, 90);
  EXPECT_DOUBLE_EQ(rules[0].spans[1].from, 200);
}

// Header pieces start at 72 and are 100 apart on baseline 700. One data row at 680 holds `value`
// in every column. headerTextMap copies the header texts in order.
DetectedTable tableWithHeader(int page, std::vector<std::string> header, std::string value) {
  DetectedTable table{.page = page};
  TextRow headerRow{.key = "700.00", .y = 700};
  TextRow row{.key = "680.00", .y = 680};
  double x = 72;
  for (const std::string& text : header) {
    headerRow.pieces.push_back(piece(text, x, 700, 30));
    row.pieces.push_back(piece(value, x, 680, 30));
    x += 100;
  }
  table.rows = {headerRow, row};
  for (const Piece& p : headerRow.pieces) table.headerTextMap.push_back(p.str);
  return table;
}

struct CombineCase {
  const char* name;
  CombineRules rules;
  std::vector<std::vector<std::string>> firstColumns;  // each output table's first column, header text first
};

class Combining : public ::testing::TestWithParam<CombineCase> {};

// ByHeaders joins only exact header matches, so "Name " with its trailing space stays apart from
// "Name". ByColumns joins tables with equal column counts even when they are not adjacent, so all
// three-column tables go into b's table. Later tables add their data rows, not their header, to
// the first matching table.
TEST_P(Combining, TablesTakeTheLaterOnesWithTheSameKey) {
  std::vector<DetectedTable> tables{tableWithHeader(1, {"Date", "Amount"}, "a"), tableWithHeader(1, {"Name", "Age", "City"}, "b"),
                                    tableWithHeader(2, {"Date", "Amount"}, "c"), tableWithHeader(2, {"Name ", "Age", "Town"}, "d"),
                                    tableWithHeader(3, {"Code", "Value", "Note"}, "e")};
  std::vector<std::vector<std::string>> seen;
  for (const DetectedTable& table : combineTables(tables, GetParam().rules)) {
    std::vector<std::string> column;
    // Row 0 is the header row, so its entry comes from headerTextMap; every later row contributes
    // its first piece.
    for (size_t r = 0; r < table.rows.size(); ++r) column.push_back(r == 0 ? table.headerTextMap[0] : table.rows[r].pieces[0].str);
    seen.push_back(column);
  }
  EXPECT_EQ(seen, GetParam().firstColumns);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Combining,
    ::testing::Values(CombineCase{"None", {}, {{"Date", "a"}, {"Name", "b"}, {"Date", "c"}, {"Name ", "d"}, {"Code", "e"}}},
                      CombineCase{"ByHeaders", {.byHeaders = true}, {{"Date", "a", "c"}, {"Name", "b"}, {"Name ", "d"}, {"Code", "e"}}},
                      CombineCase{"ByColumns", {.byColumns = true}, {{"Date", "a", "c"}, {"Name", "b", "d", "e"}}},
                      CombineCase{"ByHeadersThenColumnsOverTheRest",
                                  {.byHeaders = true, .byColumns = true},
                                  {{"Date", "a", "c"}, {"Name", "b", "d", "e"}}}),
    [](const auto& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace corvex::convert::tables
