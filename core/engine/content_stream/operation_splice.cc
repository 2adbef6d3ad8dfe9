/*
 * Applies OperationEdits to a source in one pass. Each valid removal or replacement becomes a byte
 * range with new text, the ranges are sorted by start, and the source between them is copied
 * unchanged.
 */
#include "core/engine/content_stream/operation_splice.h"

#include <algorithm>
#include <vector>

namespace corvex::engine {

namespace {

// A source byte range [start, end) and its new text, which is empty for a removal.
struct Edit {
  size_t start;
  size_t end;
  std::string_view text;
};

}  // namespace

std::string rewriteContentStream(std::string_view source, std::span<const ContentStreamOperation> operations, const OperationEdits& edits) {
  std::vector<Edit> list;
  list.reserve(edits.operationIndexesToRemove.size() + edits.operationReplacements.size());
  for (size_t index : edits.operationIndexesToRemove) {
    // Removals are listed before replacements, and the stable sort keeps that order for equal
    // starts. A replacement of a removed operation therefore starts before the cursor and is
    // skipped.
    if (index < operations.size()) list.push_back({operations[index].start, operations[index].end, {}});
  }
  for (const auto& [index, text] : edits.operationReplacements) {
    if (index < operations.size()) list.push_back({operations[index].start, operations[index].end, text});
  }
  if (list.empty()) return std::string(source);
  std::stable_sort(list.begin(), list.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });

  size_t outputSize = source.size();
  // An upper bound: the source plus every new text, since removed ranges only shrink the output.
  for (const Edit& edit : list) outputSize += edit.text.size();
  std::string output;
  output.reserve(outputSize);
  adviseHugePages(output.data(), output.capacity());
  size_t cursor = 0;
  for (const Edit& edit : list) {
    // An edit starting inside a range already written overlaps it and is dropped.
    if (edit.start < cursor) continue;
    output.append(source.substr(cursor, edit.start - cursor));
    output.append(edit.text);
    cursor = edit.end;
  }
  output.append(source.substr(cursor));
  return output;
}

}  // namespace corvex::engine
