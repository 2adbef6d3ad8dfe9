/*
 * Finds tables among one page's rows, which run top first. detectTables takes a row as header when
 * the next one or two rows pair up with it, grows the table while rows keep matching, and takes
 * header texts from the rows above, from pieces grouped between the two nearest ruling lines
 * above, or from the ruled grid. A ruling line between the last row and the header then confirms
 * the table.
 */
#include "core/convert/tables/table_detection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/convert/tables/ruled_grid.h"

namespace corvex::convert::tables {

namespace {

// Pieces of a multi-line header between two ruling lines belong together within this distance.
constexpr double HEADER_GROUP_TOLERANCE = 2.5;

std::vector<Piece> sortedByX(const std::vector<Piece>& pieces) {
  std::vector<Piece> sorted = pieces;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Piece& a, const Piece& b) { return a.x < b.x; });
  return sorted;
}

// Enough pieces of the two rows pair up (left or right edges within 1.5, centres within 0.2), and
// the pairs cover the row with fewer pieces.
bool rowsPairUp(const TextRow& header, const TextRow& row, int minAlignedColumns) {
  // Every aligned header-row piece pair counts, so one piece aligned with two others adds two
  // pairs; the fixed PAIR_TOLERANCES apply, not the options.
  const size_t headerCount = header.pieces.size(), rowCount = row.pieces.size();
  std::vector<bool> headerPaired(headerCount), rowPaired(rowCount);
  size_t pairs = 0;
  for (size_t h = 0; h < headerCount; ++h)
    for (size_t r = 0; r < rowCount; ++r)
      if (aligned(header.pieces[h], row.pieces[r], PAIR_TOLERANCES)) {
        ++pairs;
        headerPaired[h] = rowPaired[r] = true;
      }
  if (pairs < static_cast<size_t>(std::max(minAlignedColumns, 0))) return false;
  auto all = [](const std::vector<bool>& flags) { return std::all_of(flags.begin(), flags.end(), [](bool flag) { return flag; }); };
  if (headerCount < rowCount) return all(headerPaired);
  if (headerCount > rowCount) return all(rowPaired);
  // With equal piece counts only the number of pairs is compared with the piece count.
  return pairs == headerCount;
}

// Sums alignmentMatches over every pair, so each pair adds 0 to 3 and the total can exceed the
// piece count.
int headerMatches(const TextRow& header, const TextRow& row, Tolerances tolerances) {
  int matches = 0;
  for (const Piece& h : header.pieces)
    for (const Piece& p : row.pieces) matches += alignmentMatches(h, p, tolerances);
  return matches;
}

// The header texts of step "gather": each header piece's text with the aligned pieces of the rows
// above it put in front, the topmost first.
std::vector<std::string> gatheredHeaderTexts(const std::vector<TextRow>& rows, size_t headerIndex, const std::vector<Piece>& header,
                                             double upperBound, const TableExtractOptions& options) {
  std::vector<std::string> texts;
  for (const Piece& piece : header) texts.push_back(piece.str);
  // detectTables only calls this with a row below the header, so headerIndex + 1 is in range; y
  // grows upward, so rows above have larger y.
  const double rowGap = std::abs(rows[headerIndex].y - rows[headerIndex + 1].y);
  const Tolerances tolerances = optionTolerances(options);
  double previousY = rows[headerIndex].y;
  for (size_t k = headerIndex; k-- > 0;) {
    const TextRow& above = rows[k];
    // With the header 12 above its next row and multiplier 2, a row more than 24 above the last
    // gathered row ends the walk, as does reaching the upper bound.
    if (above.y >= upperBound || above.y - previousY > options.maxRowGapMultiplier * rowGap) break;
    previousY = above.y;
    for (const Piece& piece : above.pieces) {
      for (size_t column = 0; column < header.size(); ++column) {
        if (!aligned(piece, header[column], tolerances)) continue;
        // A piece reaching over a neighbouring header piece is tried against the next column
        // instead; the break gives each piece one column at most.
        if (column > 0 && piece.x < header[column - 1].x + header[column - 1].width) continue;
        if (column + 1 < header.size() && piece.x + piece.width > header[column + 1].x) continue;
        // Walking upward and prepending puts the topmost text first: "Name" with "First" above
        // gives "First Name".
        texts[column] = trimmed(piece.str) + " " + texts[column];
        break;
      }
    }
  }
  return texts;
}

struct BetweenPiece {
  const Piece* piece = nullptr;
  size_t row = 0;
};

// Groups the pieces between two ruling lines by left edge, by right edge and by centre; pieces in
// no group of two or more stand alone. Sorted by their leftmost x.
std::vector<std::vector<BetweenPiece>> headerGroups(const std::vector<BetweenPiece>& pieces) {
  using Measure = double (*)(const Piece&);
  const Measure measures[] = {[](const Piece& p) { return p.x; }, [](const Piece& p) { return p.x + p.width; },
                              [](const Piece& p) { return p.x + p.width / 2; }};
  std::vector<std::vector<BetweenPiece>> groups;
  std::vector<bool> grouped(pieces.size());
  // Each measure gets a fresh pass, so one piece can sit in groups of several measures and its
  // text then appears in more than one group.
  for (Measure measure : measures) {
    std::vector<bool> taken(pieces.size());
    for (size_t a = 0; a < pieces.size(); ++a) {
      if (taken[a]) continue;
      taken[a] = true;
      std::vector<size_t> members{a};
      const double value = measure(*pieces[a].piece);
      for (size_t b = 0; b < pieces.size(); ++b) {
        // Only pieces of rows other than the seed's join, within HEADER_GROUP_TOLERANCE of the
        // seed's value; a seed left alone stays taken for this measure.
        if (taken[b] || pieces[b].row == pieces[a].row) continue;
        if (std::abs(measure(*pieces[b].piece) - value) > HEADER_GROUP_TOLERANCE) continue;
        taken[b] = true;
        members.push_back(b);
      }
      if (members.size() < 2) continue;
      std::vector<BetweenPiece> group;
      for (size_t member : members) {
        grouped[member] = true;
        group.push_back(pieces[member]);
      }
      groups.push_back(std::move(group));
    }
  }
  for (size_t a = 0; a < pieces.size(); ++a)
    if (!grouped[a]) groups.push_back({pieces[a]});
  auto leftmost = [](const std::vector<BetweenPiece>& group) {
    double x = std::numeric_limits<double>::infinity();
    for (const BetweenPiece& member : group) x = std::min(x, member.piece->x);
    return x;
  };
  std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) { return leftmost(a) < leftmost(b); });
  return groups;
}

std::string groupText(std::vector<BetweenPiece> group) {
  std::stable_sort(group.begin(), group.end(), [](const BetweenPiece& a, const BetweenPiece& b) { return a.piece->y > b.piece->y; });
  std::string text;
  for (const BetweenPiece& member : group) {
    if (!text.empty()) text += ' ';
    text += trimmed(member.piece->str);
  }
  return text;
}

}  // namespace

std::vector<DetectedTable> detectTables(const PageLayout& layout, const TableExtractOptions& options) {
  const std::vector<TextRow>& rows = layout.rows;
  const Tolerances tolerances = optionTolerances(options);
  std::optional<RuledGrid> grid;  // built once for the page, when a header first needs it
  std::vector<DetectedTable> tables;

  size_t i = 0;
  // A candidate header needs a row below it; the row after that must pair up too when it exists.
  while (i + 1 < rows.size()) {
    const TextRow& header = rows[i];
    if (!rowsPairUp(header, rows[i + 1], options.minAlignedColumns) ||
        (i + 2 < rows.size() && !rowsPairUp(header, rows[i + 2], options.minAlignedColumns))) {
      ++i;
      continue;
    }

    // Grow the table while rows keep matching the header.
    std::vector<size_t> taken{i, i + 1};
    size_t resume = i + 2;
    for (int lowInARow = 0; resume < rows.size(); ++resume) {
      // A row with at most one alignment is low; it is still taken unless it completes
      // maxConsecutiveLowMatches low rows in a row, which ends the table before it. With the
      // default 2, one low row is kept and a second stops.
      if (headerMatches(header, rows[resume], tolerances) <= 1) {
        if (++lowInARow >= options.maxConsecutiveLowMatches) break;
      } else {
        lowInARow = 0;
      }
      taken.push_back(resume);
    }
    if (taken.size() >= 3) {
      const size_t n = taken.size();
      // y falls downward, so gaps are positive: rows at 700, 688, 676 and 650 give a last gap of
      // 26 against 12; with addition 5, 26 > 17 drops the row at 650 and detection resumes there.
      const double lastGap = rows[taken[n - 2]].y - rows[taken[n - 1]].y;
      const double gapBefore = rows[taken[n - 3]].y - rows[taken[n - 2]].y;
      if (lastGap > gapBefore + options.maxLastRowGapAddition) {
        resume = taken.back();
        taken.pop_back();
      }
    }
    const size_t next = resume;
    // taken counts the header row too.
    if (taken.size() < static_cast<size_t>(std::max(options.minAlignedColumns, 0))) {
      i = next;
      continue;
    }

    // Ruling lines above the header, nearest first.
    std::vector<const RulingLine*> above;
    for (const RulingLine& line : layout.lines)
      if (line.y > header.y) above.push_back(&line);
    std::stable_sort(above.begin(), above.end(), [](const RulingLine* a, const RulingLine* b) { return a->y < b->y; });
    // Header texts are gathered up to the second ruling line above, the only one, or without
    // limit.
    const double upperBound = above.size() >= 2 ? above[1]->y : above.size() == 1 ? above[0]->y : std::numeric_limits<double>::infinity();

    const std::vector<Piece> headerPieces = sortedByX(header.pieces);
    DetectedTable table{.page = layout.page, .rows = {}, .headerTextMap = gatheredHeaderTexts(rows, i, headerPieces, upperBound, options)};
    double headerBottom = header.y;
    bool keepHeaderRow = false;
    if (above.size() >= 2) {
      const double top = above[1]->y, bottom = above[0]->y;
      std::vector<BetweenPiece> between;
      for (size_t r = 0; r < rows.size(); ++r)
        for (const Piece& piece : rows[r].pieces)
          if (piece.y > bottom && piece.y < top) between.push_back({&piece, r});
      const auto groups = headerGroups(between);
      // Grouped texts replace the gathered ones only with one group per header piece; headerBottom
      // then moves to the lowest grouped piece.
      if (!between.empty() && groups.size() == headerPieces.size()) {
        table.headerTextMap.clear();
        for (const auto& group : groups) table.headerTextMap.push_back(groupText(group));
        keepHeaderRow = true;
        headerBottom = std::numeric_limits<double>::infinity();
        for (const BetweenPiece& member : between) headerBottom = std::min(headerBottom, member.piece->y);
      } else {
        try {
          if (!grid) grid = ruledGridOf(layout.paths);
          auto headerRows = gridHeaderRows(*grid, layout.items, header.y);
          // Grid rows are kept only when their first row has one cell per header piece.
          if (headerRows && headerRows->front().size() == headerPieces.size()) table.fallbackRows = std::move(headerRows);
        } catch (const std::exception&) {
          // A grid that cannot be read only means the header line comes from the texts above.
        }
      }
    }

    const double lastY = rows[taken.back()].y;
    // With validation on, a ruling line strictly between the last row and headerBottom is
    // required; an unconfirmed table is dropped, yet detection still resumes after its rows.
    const bool confirmed = !options.enableHorizontalLineValidation ||
                           std::any_of(layout.lines.begin(), layout.lines.end(),
                                       [&](const RulingLine& line) { return line.y > lastY && line.y < headerBottom; });
    if (confirmed) {
      table.rows.push_back(header);
      // With grouped header texts the header row is added a second time, so it is also written as
      // the first data row.
      if (keepHeaderRow) table.rows.push_back(header);
      for (size_t k = 1; k < taken.size(); ++k) table.rows.push_back(rows[taken[k]]);
      tables.push_back(std::move(table));
    }
    i = next;
  }
  return tables;
}

}  // namespace corvex::convert::tables
