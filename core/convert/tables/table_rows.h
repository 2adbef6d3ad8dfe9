#pragma once

// Text pieces of a page grouped into rows by baseline, and the merging of rows that overlap.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/convert/tables/table_options.h"
#include "core/render/text_items.h"

namespace corvex::convert::tables {

struct Piece {
  std::string str{};
  size_t index = 0;   // position among the page's text items
  double x = 0;       // the text matrix's e
  double y = 0;       // the text matrix's f: the baseline
  double width = 0;   // advance
  double height = 0;  // font size
};

// Pieces whose baseline rounds to the same value; `key` is that value with two decimals.
struct TextRow {
  std::string key{};
  double y = 0;
  std::vector<Piece> pieces{};
};

// The page's items as pieces, in the page's order, leaving out blank ones.
std::vector<Piece> piecesOf(const render::PageTextContent& content);

// Rows of pieces from the top of the page (largest y first); pieces keep their order.
std::vector<TextRow> groupRows(std::span<const Piece> pieces);

// Joins into each row the rows below it that overlap it vertically, sorts each row by x and, in a
// row that took others, fuses pieces at most `fusionThreshold` apart ("a" + " " + "b").
void mergeRows(std::vector<TextRow>& rows, double fusionThreshold);

// Alignment of two pieces: left edges, right edges or centres within the tolerances.
bool leftAligned(const Piece& a, const Piece& b, double tolerance);
bool rightAligned(const Piece& a, const Piece& b, double tolerance);
bool centreAligned(const Piece& a, const Piece& b, double tolerance);
bool aligned(const Piece& a, const Piece& b, Tolerances tolerances);
// How many of the three tests hold (0..3).
int alignmentMatches(const Piece& a, const Piece& b, Tolerances tolerances);

// The text with white space removed at both ends.
std::string trimmed(const std::string& text);

}  // namespace corvex::convert::tables
