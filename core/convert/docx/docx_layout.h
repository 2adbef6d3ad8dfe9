#pragma once

// From a page's text pieces to Word paragraphs: pieces close together merged into runs, the
// marking annotations they lie in, paragraphs from the lines, list items, and the runs of each
// paragraph with the spaces a reader expects between them.

#include <span>
#include <string>
#include <vector>

#include "core/convert/docx/docx_model.h"

namespace corvex::convert::docx {

enum class ParagraphType { paragraph, bulletItem, numberedItem };

struct ParagraphBlock {
  std::u32string text{};
  std::vector<TextItem> items{};
  bool bold = false;  // weight and style of the first item
  bool italic = false;
  double fontSize = 0;
  double x = 0, y = 0;
  int pageIndex = 1;
  ParagraphType type = ParagraphType::paragraph;
  std::u32string listPrefixText{};  // the list marker with the white space after it
};

// Orders items by page, then from the top; items less than 4 points apart vertically count as one
// line and go from left to right. Stable, and safe although that order is not transitive.
void sortInReadingOrder(std::vector<TextItem>& items);

// Sorts the items and joins each one to the previous when they share page, line and style and the
// gap between them is at most 0.3 average character widths.
std::vector<TextItem> mergeAdjacentTextItems(std::vector<TextItem> items);

// Gives each item the first annotation of its page whose rectangle holds the item's origin.
void matchAnnotations(std::vector<TextItem>& items, std::span<const AnnotationItem> annotations);

// Groups the (merged) items into paragraphs: a new one on a new page, after a vertical gap of more
// than 1.8 line heights, when the size changes by more than 2 points or when boldness changes.
std::vector<ParagraphBlock> assembleParagraphs(std::vector<TextItem> items);

// Marks bullet ("•", "-", "–", …) and numbered ("1.", "a)", "iv.") paragraphs and keeps their marker.
void detectLists(std::vector<ParagraphBlock>& paragraphs);

// The paragraph's runs: its items without the list marker, one-space runs where the pieces are
// apart (a new line, a gap, a change of font between words), annotation marking applied.
std::vector<Run> buildRunsForParagraph(const ParagraphBlock& paragraph);

}  // namespace corvex::convert::docx
