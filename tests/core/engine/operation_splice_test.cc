/*
 * Checks that rewriting a content stream from its parsed operations changes only the byte ranges
 * of the edited operations. With no edits the output matches the input byte for byte. A
 * replacement or removal keeps the whitespace around it, and removal wins over replacement.
 * Indexes past the end are ignored, and of two overlapping edits the earlier one is kept.
 */
#include "core/engine/content_stream/operation_splice.h"

#include <gtest/gtest.h>

namespace corvex::engine {
namespace {

TEST(OperationSplice, NoEditsIsByteIdentical) {
  // High bytes, inline image data, a NUL and a comment ending in CR LF must all survive unchanged.
  std::string source = "q BI /W 2 /H 1 /BPC 8 /CS /G ID \x80\x9f EI Q\n(\x85\x90\xff) Tj % \x9d\r\n";
  source.push_back('\0');
  auto parsed = parseContentStreamOperations(source);
  EXPECT_EQ(rewriteContentStream(source, parsed.operations, {}), source);
}

TEST(OperationSplice, ReplacesRemovesAndKeepsSpacing) {
  std::string source = "BT /F1 12 Tf\n  (Hello) Tj\t(World) Tj ET";
  auto parsed = parseContentStreamOperations(source);
  OperationEdits edits;
  // The operations are BT, Tf, Tj, Tj and ET, so index 99 names none of them.
  edits.operationReplacements[2] = "(Bye) Tj";
  edits.operationIndexesToRemove.insert(3);
  edits.operationReplacements[99] = "ignored";
  EXPECT_EQ(rewriteContentStream(source, parsed.operations, edits), "BT /F1 12 Tf\n  (Bye) Tj\t ET");
}

TEST(OperationSplice, RemovalWinsOverReplacementOfSameOperation) {
  std::string source = "1 w 2 w 3 w";
  auto parsed = parseContentStreamOperations(source);
  OperationEdits edits;
  edits.operationReplacements[1] = "9 w";
  edits.operationIndexesToRemove.insert(1);
  // Removing the middle w deletes only "2 w", so the spaces on both sides of it remain.
  EXPECT_EQ(rewriteContentStream(source, parsed.operations, edits), "1 w  3 w");
}

TEST(OperationSplice, OverlappingEditsKeepTheEarlierOne) {
  // Operations built by hand so that two of them overlap (an engine may plan on widened ranges).
  std::string source = "aaaa bbbb cccc";
  std::vector<ContentStreamOperation> operations(3);
  operations[0] = {.operatorWord = "x", .operands = {}, .start = 0, .end = 9};
  operations[1] = {.operatorWord = "y", .operands = {}, .start = 5, .end = 14};
  operations[2] = {.operatorWord = "z", .operands = {}, .start = 10, .end = 14};
  OperationEdits edits;
  edits.operationReplacements = {{0, "X"}, {1, "Y"}, {2, "Z"}};
  // X replaces bytes 0 to 9. Y's range overlaps X's, so Y is dropped. Z's range 10 to 14 does not
  // overlap, so the space at offset 9 survives between X and Z.
  EXPECT_EQ(rewriteContentStream(source, operations, edits), "X Z");
}

}  // namespace
}  // namespace corvex::engine
