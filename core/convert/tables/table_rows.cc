/*
 * Builds text rows from a page's text items and holds the alignment tests used across table
 * detection. piecesOf drops blank items, groupRows puts pieces of one rounded baseline into a row
 * with rows ordered top first, and mergeRows folds vertically overlapping rows into the row above
 * and fuses their close pieces. trimmed, aligned and alignmentMatches serve the other steps.
 */
#include "core/convert/tables/table_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace corvex::convert::tables {

namespace {

bool isBlank(const std::string& text) { return trimmed(text).empty(); }

// Rounds to hundredths, so 700.456 and 700.462 both become 700.46 and share a row.
double roundedBaseline(double y) { return std::round(y * 100) / 100; }

std::string keyOf(double rounded) {
  char text[64];
  // A rounded -0.0 compares equal to 0 and prints as "0.00" rather than "-0.00".
  std::snprintf(text, sizeof text, "%.2f", rounded == 0 ? 0.0 : rounded);
  return text;
}

double tallestPiece(const TextRow& row) {
  double tallest = 0;
  for (const Piece& piece : row.pieces) tallest = std::max(tallest, piece.height);
  return tallest;
}

// Fuses neighbours of a sorted row whose gap is at most the threshold.
void fusePieces(std::vector<Piece>& pieces, double threshold) {
  std::vector<Piece> fused;
  fused.reserve(pieces.size());
  for (Piece& piece : pieces) {
    if (!fused.empty()) {
      Piece& current = fused.back();
      // A gap at most the threshold fuses, overlaps included: a piece at 10 of width 20 and one at
      // 32 of width 8 have gap 2, which with 3.5 gives one piece at 10 of width 30.
      if (piece.x - (current.x + current.width) <= threshold) {
        current.str = trimmed(current.str) + " " + trimmed(piece.str);
        current.width = piece.x + piece.width - current.x;
        continue;
      }
    }
    fused.push_back(std::move(piece));
  }
  pieces = std::move(fused);
}

}  // namespace

std::string trimmed(const std::string& text) {
  // White space as the text layer has it: ASCII blanks and the no-break space (UTF-8 C2 A0).
  auto ascii = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  auto noBreak = [&text](size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xC2 && static_cast<unsigned char>(text[at + 1]) == 0xA0;
  };
  size_t begin = 0, end = text.size();
  while (begin < end) {
    if (ascii(text[begin])) {
      ++begin;
    } else if (end - begin >= 2 && noBreak(begin)) {
      begin += 2;
    } else {
      break;
    }
  }
  while (end > begin) {
    if (ascii(text[end - 1])) {
      --end;
    } else if (end - begin >= 2 && noBreak(end - 2)) {
      end -= 2;
    } else {
      break;
    }
  }
  return text.substr(begin, end - begin);
}

std::vector<Piece> piecesOf(const render::PageTextContent& content) {
  std::vector<Piece> pieces;
  pieces.reserve(content.items.size());
  for (size_t index = 0; index < content.items.size(); ++index) {
    const render::TextItem& item = content.items[index];
    // Blank items are skipped, but index keeps the item's position, so indices can have gaps.
    if (isBlank(item.str)) continue;
    pieces.push_back(
        Piece{.str = item.str, .index = index, .x = item.transform[4], .y = item.transform[5], .width = item.width, .height = item.height});
  }
  return pieces;
}

std::vector<TextRow> groupRows(std::span<const Piece> pieces) {
  // Descending keys put higher baselines, which are nearer the top in y-up space, first.
  std::map<double, TextRow, std::greater<>> byBaseline;
  for (const Piece& piece : pieces) {
    const double rounded = roundedBaseline(piece.y);
    auto [it, added] = byBaseline.try_emplace(rounded);
    if (added) {
      it->second.key = keyOf(rounded);
      it->second.y = rounded;
    }
    it->second.pieces.push_back(piece);
  }
  std::vector<TextRow> rows;
  rows.reserve(byBaseline.size());
  for (auto& [y, row] : byBaseline) rows.push_back(std::move(row));
  return rows;
}

void mergeRows(std::vector<TextRow>& rows, double fusionThreshold) {
  std::vector<TextRow> merged;
  merged.reserve(rows.size());
  for (size_t i = 0; i < rows.size();) {
    TextRow current = std::move(rows[i]);
    size_t next = i + 1;
    // The next row joins while its baseline plus its tallest piece rises above the current
    // baseline, which stays the first row's: current 700 and next 692 with height 10 reach 702, so
    // they merge.
    while (next < rows.size() && current.y < rows[next].y + tallestPiece(rows[next])) {
      for (Piece& piece : rows[next].pieces) current.pieces.push_back(std::move(piece));
      ++next;
    }
    std::stable_sort(current.pieces.begin(), current.pieces.end(), [](const Piece& a, const Piece& b) { return a.x < b.x; });
    // Only merged rows fuse; a single row keeps its pieces apart.
    if (next > i + 1) fusePieces(current.pieces, fusionThreshold);
    merged.push_back(std::move(current));
    i = next;
  }
  rows = std::move(merged);
}

bool leftAligned(const Piece& a, const Piece& b, double tolerance) { return std::abs(a.x - b.x) <= tolerance; }

bool rightAligned(const Piece& a, const Piece& b, double tolerance) { return std::abs((a.x + a.width) - (b.x + b.width)) <= tolerance; }

bool centreAligned(const Piece& a, const Piece& b, double tolerance) {
  return std::abs((a.x + a.width / 2) - (b.x + b.width / 2)) <= tolerance;
}

bool aligned(const Piece& a, const Piece& b, Tolerances tolerances) {
  // Left and right edges use the leftRight tolerance, centres the centre tolerance.
  return leftAligned(a, b, tolerances.leftRight) || rightAligned(a, b, tolerances.leftRight) || centreAligned(a, b, tolerances.centre);
}

int alignmentMatches(const Piece& a, const Piece& b, Tolerances tolerances) {
  return static_cast<int>(leftAligned(a, b, tolerances.leftRight)) + static_cast<int>(rightAligned(a, b, tolerances.leftRight)) +
         static_cast<int>(centreAligned(a, b, tolerances.centre));
}

}  // namespace corvex::convert::tables
