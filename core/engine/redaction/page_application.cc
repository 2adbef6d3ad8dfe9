// Applying a page plan: annotations, replaced images, cloned forms and rewritten page streams,
// checked again before the black boxes are painted over everything.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/engine/content_stream/operation_splice.h"
#include "core/engine/redaction/redaction_plan.h"
#include "core/pdf/pdf_number.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"
#include "core/util/error.h"

namespace corvex::engine::redaction {
namespace {

std::string formatNumber(double value) { return pdf::formatPdfNumber(value, 6); }

void replaceImages(RunContext& run, PagePlan& plan) {
  for (const ImageMutationPlan& image : plan.imageMutationPlans) {
    QPDFObjectHandle replacement = buildRedactedImage(run.qpdf, image);
    QPDFObjectHandle dict = image.draw.xObjectDict;
    const std::string fresh = freshResourceName(run, dict, image.draw.name);
    dict.replaceKey(fresh, replacement);
    plan.walk.streams[image.draw.streamPlanIndex].plan.edits.operationReplacements[image.draw.operationIndex] = fresh + " Do";
    run.replacedNames.emplace_back(image.draw.xObjectDict, image.draw.name);
  }
}

bool editsTouch(const OperationEdits& edits, size_t operation) {
  return edits.operationIndexesToRemove.contains(operation) || edits.operationReplacements.contains(operation);
}

// A rewritten form is cloned under a fresh name, so every other page or place that draws it keeps
// the original. Plans are visited from the last: a nested form is rebound before its parent is
// spliced.
void cloneRewrittenForms(RunContext& run, PagePlan& plan) {
  for (size_t index = plan.walk.streams.size(); index-- > 0;) {
    WalkedStream& stream = plan.walk.streams[index];
    if (!stream.formInvocation) continue;
    const OperationEdits& edits = stream.plan.edits;
    if (edits.operationIndexesToRemove.empty() && edits.operationReplacements.empty()) continue;
    const std::string spliced = rewriteContentStream(stream.plan.source, stream.plan.parsed.operations, edits);
    if (spliced == stream.plan.source) continue;
    const FormInvocation& invocation = *stream.formInvocation;
    StreamPlan& parent = plan.walk.streams[invocation.parentStreamPlanIndex].plan;
    const auto& operations = parent.parsed.operations;
    const bool rebindable = invocation.operationIndex < operations.size() && operations[invocation.operationIndex].operatorWord == "Do" &&
                            std::ranges::any_of(operations[invocation.operationIndex].operands,
                                                [](const Token& token) { return token.kind == TokenKind::Name; }) &&
                            !editsTouch(parent.edits, invocation.operationIndex);
    if (!rebindable) throw Error("zid-oroz redaction could not rebind a rewritten Form XObject to its page content stream.");
    QPDFObjectHandle clone = pdf::buildStreamLiteral(run.qpdf, stream.plan.entry.stream, asBytes(spliced));
    QPDFObjectHandle dict = invocation.xObjectDict;
    const std::string fresh = freshResourceName(run, dict, invocation.name);
    dict.replaceKey(fresh, clone);
    parent.edits.operationReplacements[invocation.operationIndex] = fresh + " Do";
    run.replacedNames.emplace_back(invocation.xObjectDict, invocation.name);
  }
}

// The page's content streams after the rewrite, in order; rewritten ones are new streams, so a
// stream another page shares keeps its content there.
std::vector<QPDFObjectHandle> rewritePageStreams(RunContext& run, PagePlan& plan) {
  std::vector<QPDFObjectHandle> contents;
  for (WalkedStream& stream : plan.walk.streams) {
    if (stream.formInvocation) continue;
    const std::string spliced = rewriteContentStream(stream.plan.source, stream.plan.parsed.operations, stream.plan.edits);
    contents.push_back(spliced == stream.plan.source ? stream.plan.entry.stream : pdf::newFlateStream(run.qpdf, spliced));
  }
  return contents;
}

void setContents(QPDFObjectHandle page, const std::vector<QPDFObjectHandle>& streams) {
  page.replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
}

}  // namespace

std::string freshResourceName(RunContext& run, QPDFObjectHandle dict, const std::string& oldName) {
  std::uniform_int_distribution<long long> number(0, 9'999'999'999LL);
  while (true) {
    std::string name = oldName + "-" + std::to_string(number(run.random));
    if (!dict.hasKey(name)) return name;
  }
}

void applyPagePlan(RunContext& run, PagePlan& plan) {
  removeAnnotations(run.qpdf, plan.page, plan.annotationIndexesToRemove);
  replaceImages(run, plan);
  for (WalkedStream& stream : plan.walk.streams) dropReplacementTextAroundEdits(stream.plan);
  cloneRewrittenForms(run, plan);
  std::vector<QPDFObjectHandle> contents = rewritePageStreams(run, plan);
  setContents(plan.page, contents);
  // A stored thumbnail still pictures what the boxes cover.
  plan.page.removeKey("/Thumb");
  if (auto reason = verifyRewrittenPage(run, plan))
    throw Error("Page " + std::to_string(plan.pageNumber) + ": zid-oroz redaction verification failed: " + *reason);
  std::string overlay = "\nQ\nq\n0 0 0 rg\n";
  for (const TargetRect& r : plan.targetRects)
    overlay += formatNumber(r.left) + " " + formatNumber(r.bottom) + " " + formatNumber(r.right - r.left) + " " +
               formatNumber(r.top - r.bottom) + " re\nf\n";
  overlay += "Q\n";
  // The wrapping streams are a few bytes: compressing them would cost more than it saves.
  contents.insert(contents.begin(), run.qpdf.newStream("q\n"));
  contents.push_back(run.qpdf.newStream(overlay));
  setContents(plan.page, contents);
}

}  // namespace corvex::engine::redaction
