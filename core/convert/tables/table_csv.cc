/*
 * Merges detected tables that share a header key and writes tables as CSV text. combineTables runs
 * combineBy on header texts over all tables, then on header piece counts over the tables the first
 * pass left alone; both keys read each table's first row. writeTable places each data piece in a
 * header column or a floating column it lines up with, orders all columns by x and quotes every
 * value.
 */
#include "core/convert/tables/table_csv.h"

#include <algorithm>
#include <optional>

namespace corvex::convert::tables {

namespace {

std::vector<Piece> sortedByX(const std::vector<Piece>& pieces) {
  std::vector<Piece> sorted = pieces;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Piece& a, const Piece& b) { return a.x < b.x; });
  return sorted;
}

// Trimmed texts of the first row in x order, joined by '|', so headers differing only in outer
// blanks give one key.
std::string headerKey(const DetectedTable& table) {
  std::string key;
  bool first = true;
  for (const Piece& piece : sortedByX(table.rows.front().pieces)) {
    if (!first) key += '|';
    key += trimmed(piece.str);
    first = false;
  }
  return key;
}

std::string columnCountKey(const DetectedTable& table) { return std::to_string(table.rows.front().pieces.size()); }

// Combines the tables whose indices are `members` by `key`, writing each result at the position of
// its first table; returns which indices took part in a combination.
template <typename Key>
std::vector<bool> combineBy(std::vector<std::optional<DetectedTable>>& slots, const std::vector<size_t>& members, Key key) {
  std::vector<bool> combined(slots.size());
  std::vector<std::string> keys(slots.size());
  // Keys come from each table's own header row, which appending never changes, so they stay valid
  // while rows move.
  for (size_t m : members) keys[m] = key(*slots[m]);
  for (size_t a = 0; a < members.size(); ++a) {
    const size_t first = members[a];
    if (!slots[first]) continue;
    for (size_t b = a + 1; b < members.size(); ++b) {
      const size_t later = members[b];
      // A later table with the first table's key gives it all rows but its header row; its emptied
      // slot is skipped from then on, so three tables with one key all end in the first.
      if (!slots[later] || keys[later] != keys[first]) continue;
      auto& rows = slots[first]->rows;
      auto& extra = slots[later]->rows;
      rows.insert(rows.end(), std::make_move_iterator(extra.begin() + 1), std::make_move_iterator(extra.end()));
      slots[later].reset();
      combined[first] = combined[later] = true;
    }
  }
  return combined;
}

// Doubles every quote and wraps the value: a"b becomes "a""b".
std::string quoted(const std::string& value) {
  std::string text = "\"";
  for (char c : value) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

struct Column {
  double x = 0;
  std::string text;
  int header = -1;    // index of the header piece, or -1 for a floating column
  int floating = -1;  // index of the floating column
};

void writeTable(std::string& csv, const DetectedTable& table, int number, Tolerances tolerances) {
  csv += "Table " + std::to_string(number) + "\n";
  const std::vector<Piece> header = sortedByX(table.rows.front().pieces);

  // Every piece of the rows below the header goes to the first header column it lines up with;
  // the others float.
  struct Placed {
    std::vector<std::pair<size_t, const Piece*>> inHeaderColumns;
    std::vector<const Piece*> floating;
  };
  std::vector<std::vector<Piece>> rowPieces;
  for (size_t r = 1; r < table.rows.size(); ++r) rowPieces.push_back(sortedByX(table.rows[r].pieces));
  std::vector<Placed> placed(rowPieces.size());
  for (size_t r = 0; r < rowPieces.size(); ++r) {
    for (const Piece& piece : rowPieces[r]) {
      // Each piece goes to the first header column, left to right, that it aligns with by any of
      // the three tests.
      auto column = std::find_if(header.begin(), header.end(), [&](const Piece& h) { return aligned(piece, h, tolerances); });
      if (column != header.end()) {
        placed[r].inHeaderColumns.emplace_back(static_cast<size_t>(column - header.begin()), &piece);
      } else {
        placed[r].floating.push_back(&piece);
      }
    }
  }

  // A floating value lined up with one of another row starts a floating column unless it lines up
  // with a floating column already found.
  std::vector<const Piece*> floatingColumns;
  for (size_t r = 0; r < placed.size(); ++r) {
    for (const Piece* value : placed[r].floating) {
      bool matched = false;
      // A value needs an aligned floating value in another row to start a column; the first such
      // value becomes the column's representative that later values are tested against.
      for (size_t other = 0; other < placed.size() && !matched; ++other) {
        if (other == r) continue;
        matched = std::any_of(placed[other].floating.begin(), placed[other].floating.end(),
                              [&](const Piece* candidate) { return aligned(*value, *candidate, tolerances); });
      }
      if (!matched) continue;
      const bool known = std::any_of(floatingColumns.begin(), floatingColumns.end(),
                                     [&](const Piece* column) { return aligned(*value, *column, tolerances); });
      if (!known) floatingColumns.push_back(value);
    }
  }

  std::vector<Column> columns;
  for (size_t h = 0; h < header.size(); ++h) {
    // With gathered header texts, column h takes the text of header piece h, so the map must hold
    // one text per header piece or at() throws.
    const std::string& text = table.headerTextMap.empty() ? header[h].str : table.headerTextMap.at(h);
    columns.push_back({.x = header[h].x, .text = text, .header = static_cast<int>(h)});
  }
  for (size_t f = 0; f < floatingColumns.size(); ++f)
    columns.push_back({.x = floatingColumns[f]->x, .text = "", .floating = static_cast<int>(f)});
  // The stable sort keeps a header column before a floating column at the same x. Header pieces at
  // x 10 and 80 and a floating column at 50 give order 10, 50, 80, headerSlot {0, 2} and
  // floatingSlot {1}.
  std::stable_sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.x < b.x; });
  std::vector<size_t> headerSlot(header.size()), floatingSlot(floatingColumns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].header >= 0) headerSlot[static_cast<size_t>(columns[c].header)] = c;
    if (columns[c].floating >= 0) floatingSlot[static_cast<size_t>(columns[c].floating)] = c;
  }

  auto joinedLine = [](const std::vector<std::string>& values) {
    std::string line;
    for (size_t v = 0; v < values.size(); ++v) line += (v ? "," : "") + values[v];
    return line + "\n";
  };
  // Fallback rows replace the header line and are joined as they are, without quoting here.
  if (table.fallbackRows) {
    for (const auto& row : *table.fallbackRows) csv += joinedLine(row);
  } else {
    std::vector<std::string> texts;
    for (const Column& column : columns) texts.push_back(quoted(column.text));
    csv += joinedLine(texts);
  }

  for (const Placed& row : placed) {
    std::vector<std::string> values(columns.size());
    // Values are placed by slot, so columns without a piece stay empty and are written as "".
    for (const auto& [h, piece] : row.inHeaderColumns) values[headerSlot[h]] = piece->str;
    for (const Piece* value : row.floating) {
      for (size_t f = 0; f < floatingColumns.size(); ++f) {
        // A floating value goes to the first floating column it aligns with; one aligned with none
        // is left out.
        if (!aligned(*value, *floatingColumns[f], tolerances)) continue;
        values[floatingSlot[f]] = value->str;
        break;
      }
    }
    for (std::string& value : values) value = quoted(value);
    csv += joinedLine(values);
  }
  csv += "\n";
}

}  // namespace

std::vector<DetectedTable> combineTables(std::vector<DetectedTable> tables, CombineRules rules) {
  // Without a rule the tables come back in their order, untouched.
  if (!rules.byHeaders && !rules.byColumns) return tables;
  std::vector<std::optional<DetectedTable>> slots(std::make_move_iterator(tables.begin()), std::make_move_iterator(tables.end()));
  std::vector<size_t> all(slots.size());
  for (size_t t = 0; t < all.size(); ++t) all[t] = t;
  std::vector<bool> used(slots.size());
  if (rules.byHeaders) used = combineBy(slots, all, headerKey);
  // Tables that took part in a header combination, giving or taking rows, stay out of the
  // column-count pass.
  if (rules.byColumns) {
    std::vector<size_t> rest;
    for (size_t t : all)
      if (!used[t]) rest.push_back(t);
    combineBy(slots, rest, columnCountKey);
  }
  std::vector<DetectedTable> combined;
  // Survivors keep the order of their first tables.
  for (auto& slot : slots)
    if (slot) combined.push_back(std::move(*slot));
  return combined;
}

std::string tablesCsv(std::span<const DetectedTable> tables, Tolerances tolerances) {
  std::string csv;
  int number = 0;
  // Numbers run from 1 across all tables, whatever their pages.
  for (const DetectedTable& table : tables) writeTable(csv, table, ++number, tolerances);
  return csv;
}

}  // namespace corvex::convert::tables
