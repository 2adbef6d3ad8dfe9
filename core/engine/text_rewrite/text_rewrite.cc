// A text rewrite run from end to end: open the document, collect and align every page that can
// take part, find the occurrences, plan and write the replacements, save. The stages live in the
// files README.md lists.

#include "core/engine/text_rewrite/text_rewrite.h"

#include "core/engine/text_rewrite/text_rewrite_internal.h"
#include "core/pdf/object_pruning.h"
#include "core/util/error.h"

namespace corvex::engine {
namespace text_rewrite {
namespace {

TextRewriteResult rewrite(RewriteRun& run) {
  run.document = pdf::loadPdfDocument(run.input);
  QPDF& qpdf = *run.document.qpdf;
  QPDFObjectHandle acroForm = qpdf.getRoot().getKey("/AcroForm");
  if (acroForm.isDictionary() && acroForm.hasKey("/XFA")) throw Error("XFA/hybrid forms are not supported by zid-oroz text rewrite yet.");
  for (const TextMatchRequest& request : run.requests) {
    const Text query = lowerText(toText(request.text));
    run.queries.emplace_back(query);
    run.normalizedQueries.emplace_back(normalizeText(query));
    run.replacements.push_back(toText(request.replacement));
  }
  collectAndAlign(run);
  findOccurrences(run);
  planAndRewritePages(run);
  if (!run.reasons.empty()) throw Error(run.reasons.front());

  bool changed = false;
  for (PageRun& page : run.pages) {
    for (size_t k = page.collection.streams.size(); k-- > 0;) {
      PagePlanStream& stream = page.collection.streams[k];
      if (stream.plan.edits.operationReplacements.empty()) continue;
      if (!stream.formUseKey.empty() && run.useCounts[stream.formUseKey] > 1) detachForm(run, page, k);
    }
    for (size_t k = 0; k < page.collection.streams.size(); ++k) {
      PagePlanStream& stream = page.collection.streams[k];
      if (stream.plan.edits.operationReplacements.empty() || !writeBackStreamPlan(qpdf, stream.plan)) continue;
      changed = true;
      // Only a stream written back changes its filters: the others are left as stored.
      if (!stream.filterChain.empty())
        run.warnings.push_back("Page " + formatCount(page.collection.page) + " stream " + formatCount(k + 1) + " uses filter chain " +
                               stream.filterChain + "; zid-oroz text rewrite will rewrite it as FlateDecode.");
    }
  }
  TextRewriteResult result;
  result.warnings = std::move(run.warnings);
  if (!changed) {
    result.bytes.assign(run.input.begin(), run.input.end());
    return result;
  }
  pdf::pruneUnreachablePdfObjects(qpdf);
  result.bytes = pdf::saveZidOrozDocument(run.document, {.useObjectStreams = false});
  return result;
}

}  // namespace
}  // namespace text_rewrite

TextRewriteResult rewritePdfTextStructurallyWithEnvironment(std::span<const uint8_t> input, const std::vector<TextMatchRequest>& requests,
                                                            const TextRewriteEnvironment& environment) {
  text_rewrite::RewriteRun run(input, requests, environment);
  return text_rewrite::rewrite(run);
}

}  // namespace corvex::engine
