// Planning one page: nothing is changed until every page of the job is known to be supported.

#include <algorithm>

#include "core/engine/redaction/redaction_plan.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::engine::redaction {
namespace {

// Strips the slashes itself and returns "" for an empty list; it serves only the warning text
// below.
std::string joinFilterNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " > ") + (name.starts_with('/') ? name.substr(1) : name);
  return joined;
}

// Page content streams are written back with nothing but their data: a dictionary entry the
// engine does not know could change how the stream reads.
std::optional<std::string> checkContentStreams(RunContext& run, PagePlan& plan) {
  // The first pass looks at page streams only, since forms are skipped. It refuses a stream whose
  // dictionary has any key besides /Filter and /Length, listing each such key; a /DecodeParms
  // entry, for example, is refused.
  for (size_t index = 0; index < plan.walk.streams.size(); ++index) {
    const WalkedStream& stream = plan.walk.streams[index];
    if (stream.formInvocation) continue;
    QPDFObjectHandle streamObject = stream.plan.entry.stream;
    QPDFObjectHandle dict = streamObject.getDict();
    std::vector<std::string> other;
    for (const std::string& key : dict.getKeys())
      if (key != "/Filter" && key != "/Length") other.push_back(key);
    if (!other.empty()) {
      std::string keys;
      for (const std::string& key : other) keys += (keys.empty() ? "" : ", ") + key;
      return "Content stream dictionary keys " + keys + " are not supported by zid-oroz rectangle redaction yet.";
    }
  }
  // The second pass runs only when the first passed. It covers every walked stream, forms
  // included, and only warns about chains of two or more filters, numbering streams by their
  // 1-based position in the walk.
  for (size_t index = 0; index < plan.walk.streams.size(); ++index) {
    const auto filters = pdf::extractPdfStreamFilterNames(plan.walk.streams[index].plan.entry.stream);
    if (filters.size() > 1)
      run.warnings.push_back("Page " + std::to_string(plan.pageNumber) + " stream " + std::to_string(index + 1) + " uses filter chain " +
                             joinFilterNames(filters) + "; zid-oroz redaction will rewrite it as FlateDecode.");
  }
  return std::nullopt;
}

// Inline images that touch no box are left alone. A touched one must lie inside a single box, with
// 0.01 passed as the tolerance. Then every operation from its begin to its end operation, both
// included, is removed.
std::optional<std::string> planInlineImages(PagePlan& plan) {
  for (const InlineImageRecord& image : plan.walk.inlineImages) {
    if (!quadTouchesTargets(image.quad, plan.targetRects)) continue;
    if (!quadInsideOneTarget(image.quad, plan.targetRects, 0.01))
      return std::string(
          "an inline image is only partly covered by a redaction box; zid-oroz cannot blank part of an inline image yet. Cover the "
          "whole image or flatten the page first.");
    OperationEdits& edits = plan.walk.streams[image.streamPlanIndex].plan.edits;
    for (size_t op = image.beginOperation; op <= image.endOperation; ++op) edits.operationIndexesToRemove.insert(op);
  }
  return std::nullopt;
}

}  // namespace

// Returns the first reason the page cannot be redacted, or nullopt once the plan is filled. The
// walk must come first, because every later step reads plan.walk; exceptions from the walk and
// from image planning become reasons instead of escaping.
std::optional<std::string> planPage(RunContext& run, PagePlan& plan) {
  try {
    plan.walk = walkPageContent(run.qpdf, plan.page, run.caches, plan.targetRects);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (auto reason = checkContentStreams(run, plan)) return reason;
  plan.annotationIndexesToRemove = annotationsUnderTargets(plan.page, plan.targetRects);

  // Glyph-based text planning is used only when the walk reported no geometry gap and every show
  // operation carries glyphs. Otherwise the text items of the page, looked up by 0-based index
  // from the 1-based pageNumber, drive planUnknownGlyphText.
  const bool glyphsKnown = !plan.walk.glyphGeometryGap &&
                           std::ranges::all_of(plan.walk.shows, [](const ShowOperationRecord& show) { return show.glyphs.has_value(); });
  plan.glyphGeometryVerified = glyphsKnown;
  if (glyphsKnown) {
    if (auto reason = planKnownGlyphText(plan)) return reason;
  } else {
    const render::PageTextContent items = run.textItems.pageTextContent(static_cast<size_t>(plan.pageNumber - 1));
    if (auto reason = planUnknownGlyphText(plan, items)) return reason;
  }
  // Checked after text planning; only the first transform problem is reported.
  if (!plan.walk.transformProblems.empty()) return plan.walk.transformProblems.front();
  // What a form that was not walked draws under a box could be neither found nor removed.
  if (std::ranges::any_of(plan.walk.unwalkedForms, [&](const Quad& area) { return quadTouchesTargets(area, plan.targetRects); }))
    return std::string(
        "a Form XObject nested more than 8 deep, or drawn inside itself, lies under a redaction box, so what it draws there cannot be "
        "removed safely. Flatten the page first.");
  if (auto reason = planInlineImages(plan)) return reason;
  // Each drawn image may yield a mutation plan, and the first Error thrown while planning an image
  // ends the page with that message as the reason.
  for (const ImageDraw& draw : plan.walk.imageDraws) {
    try {
      if (auto image = planImageRedaction(run.qpdf, draw, plan.targetRects)) plan.imageMutationPlans.push_back(std::move(*image));
    } catch (const Error& e) {
      return std::string(e.what());
    }
  }
  return std::nullopt;
}

}  // namespace corvex::engine::redaction
