// Writing: the rewritten text put into the very operations that drew the old text, in their
// fonts; and a form drawn more than once copied for the use that changes.

#include <algorithm>

#include "core/engine/font_codecs/show_text_rewrite.h"
#include "core/engine/text_rewrite/text_rewrite_internal.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::engine::text_rewrite {

namespace {

// Cuts the group's new text over its operations by their old text lengths and writes each
// operation afresh with its piece. A right-to-left group's strings are in visual order: its
// first logical piece belongs to its last operation; pieces stay logical and the codec writes
// them in visual order.
void rewriteWholeOperations(PageRun& page, const AlignedGroup& group, const Text& text) {
  std::vector<size_t> order = group.showOperations;
  if (group.rightToLeft) std::reverse(order.begin(), order.end());
  std::map<size_t, Text> pieces;
  size_t taken = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const ShowOperation& show = page.collection.shows[order[k]];
    const size_t from = std::min(taken, text.size());
    Text piece = k + 1 == order.size() ? text.substr(from) : text.substr(from, show.text.size());
    taken = from + piece.size();
    pieces[order[k]] = std::move(piece);
  }
  for (size_t showIndex : group.showOperations) {
    const ShowOperation& show = page.collection.shows[showIndex];
    StreamPlan& plan = page.collection.streams[show.streamPlanIndex].plan;
    const ContentStreamOperation& operation = plan.parsed.operations[show.operationIndex];
    plan.edits.operationReplacements[show.operationIndex] =
        rewriteShowOperationText(plan.source, operation, show.fontCodec, toUtf8(pieces[showIndex]));
  }
}

}  // namespace

void rewriteGroup(PageRun& page, const AlignedGroup& group, std::vector<Mutation>& mutations) {
  std::stable_sort(mutations.begin(), mutations.end(), [](const Mutation& a, const Mutation& b) { return a.start < b.start; });
  std::vector<size_t> offsets{0};  // where each operation's text starts in the group's text
  for (size_t show : group.showOperations) offsets.push_back(offsets.back() + page.collection.shows[show].text.size());
  if (group.rightToLeft || offsets.back() != group.text.size()) {
    // Mutations never overlap: the new text is built in one pass, however many a group has.
    Text text;
    size_t kept = 0;
    for (const Mutation& mutation : mutations) {
      if (mutation.start > kept) text.append(group.text, kept, mutation.start - kept);
      text += mutation.replacement;
      kept = std::max(kept, mutation.end);
    }
    text.append(group.text, kept);
    return rewriteWholeOperations(page, group, text);
  }
  // Left to right, each operation changes only where a mutation covers its text: what lies
  // outside keeps its codes, kerning and word spaces at their places. A mutation over several
  // operations gives each a part of its replacement, at most as long as the part it covers
  // (the last one the rest).
  std::vector<std::vector<ShowTextEdit>> edits(group.showOperations.size());
  for (const Mutation& mutation : mutations) {
    std::vector<size_t> covered;
    for (size_t k = 0; k < group.showOperations.size(); ++k)
      if (mutation.start < offsets[k + 1] && offsets[k] < mutation.end) covered.push_back(k);
    size_t taken = 0;
    for (size_t n = 0; n < covered.size(); ++n) {
      const size_t k = covered[n];
      const size_t start = std::max(mutation.start, offsets[k]), end = std::min(mutation.end, offsets[k + 1]);
      const size_t from = std::min(taken, mutation.replacement.size());
      const Text piece = n + 1 == covered.size() ? mutation.replacement.substr(from) : mutation.replacement.substr(from, end - start);
      taken = from + piece.size();
      edits[k].push_back({start - offsets[k], end - offsets[k], toUtf8(piece)});
    }
  }
  for (size_t k = 0; k < group.showOperations.size(); ++k) {
    if (edits[k].empty()) continue;
    const ShowOperation& show = page.collection.shows[group.showOperations[k]];
    StreamPlan& plan = page.collection.streams[show.streamPlanIndex].plan;
    const ContentStreamOperation& operation = plan.parsed.operations[show.operationIndex];
    auto rewritten = rewriteShowOperationRanges(plan.source, operation, show.fontCodec, show.text, edits[k]);
    if (!rewritten) {
      // Codes that do not decode one by one to the text: the operation is written afresh.
      Text piece;
      size_t kept = 0;
      for (const ShowTextEdit& edit : edits[k]) {
        piece.append(show.text, kept, edit.start - kept);
        piece += toText(edit.utf8Replacement);
        kept = edit.end;
      }
      piece.append(show.text, kept);
      rewritten = rewriteShowOperationText(plan.source, operation, show.fontCodec, toUtf8(piece));
    }
    plan.edits.operationReplacements[show.operationIndex] = std::move(*rewritten);
  }
}

void detachForm(RewriteRun& run, PageRun& page, size_t planIndex) {
  PagePlanStream& stream = page.collection.streams[planIndex];
  if (!stream.parentDoInvocation) throw Error("zid-oroz text rewrite lost the parent Do operation for a reused Form XObject.");
  DoInvocation& parent = *stream.parentDoInvocation;
  PagePlanStream& parentStream = page.collection.streams[parent.parentStreamPlanIndex];
  const auto& parentOperations = parentStream.plan.parsed.operations;
  if (parent.operationIndex >= parentOperations.size() || parentOperations[parent.operationIndex].operatorWord != "Do")
    throw Error("zid-oroz text rewrite lost the parent Do operation for a reused Form XObject.");
  std::string base = parent.name.starts_with('/') ? parent.name.substr(1) : parent.name;
  if (base.empty()) base = "Fx";
  std::string newName;
  for (int n = 1;; ++n) {
    newName = "/" + base + "__zidOroz" + std::to_string(n);
    if (!parent.xObjectDict.hasKey(newName)) break;
  }
  QPDF& qpdf = *run.document.qpdf;
  QPDFObjectHandle copy = qpdf.makeIndirectObject(pdf::buildStreamLiteral(qpdf, stream.plan.entry.stream, asBytes(stream.plan.source)));
  parent.xObjectDict.replaceKey(newName, copy);
  parentStream.plan.edits.operationReplacements[parent.operationIndex] = newName + " Do";
  --run.useCounts[stream.formUseKey];
  stream.formUseKey = std::to_string(copy.getObjectID()) + ":" + std::to_string(copy.getGeneration());
  run.useCounts[stream.formUseKey] = 1;
  stream.plan.entry.stream = copy;
  stream.plan.entry.ref = copy.getObjGen();
  stream.plan.entry.container.name = newName;
  stream.filterChain.clear();  // the original keeps its filters; the copy is new
  parent.name = newName;
}

}  // namespace corvex::engine::text_rewrite
