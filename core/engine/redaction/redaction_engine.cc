/*
 * Redacts rectangles on a PDF's pages by planning and then applying changes to each page with
 * boxes, and then checking the saved file. Boxes are gathered and checked per page, and each page
 * with boxes gets a PagePlan from planPage. The plans are applied only when every page planned
 * without a failure. After that, XObject names left unused by replacements are removed together
 * with unreachable objects. The document is then saved whole, and the saved bytes are read back
 * with the rendering library to confirm that no extractable text still lies under a box. One
 * RunContext carries the QPDF handle, caches, warnings, replaced names and the text item source
 * through planning and applying.
 */
#include "core/engine/redaction/redaction_engine.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <map>
#include <thread>

#include "core/engine/content_stream/xobject_names.h"
#include "core/engine/redaction/redaction_plan.h"
#include "core/pdf/object_pruning.h"
#include "core/pdf/pdf_document.h"
#include "core/render/render_document.h"
#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::engine::redaction {
namespace {

// Name removal repeats only while a pass removed something, and stops after four passes at most.
constexpr int MAX_NAME_PASSES = 4;
// Verification is split over two threads only when at least 16 pages have boxes; fewer pages are
// read on the calling thread.
constexpr size_t PARALLEL_VERIFICATION_PAGES = 16;

// The rendering library is opened on the input only when a page needs its text items.
class LazyTextItems final : public render::TextItemSource {
 public:
  // Only a view of the input bytes is kept, so the input must outlive this object; nothing is
  // opened until a page is asked for.
  explicit LazyTextItems(std::span<const uint8_t> input) : input_(input) {}
  size_t pageCount() const override { return document().pageCount(); }
  render::PageTextContent pageTextContent(size_t pageIndex) override { return document().pageTextContent(pageIndex); }

 private:
  // The first call opens the render document and later calls reuse it; the mutable member lets the
  // const pageCount open it too.
  render::RenderDocument& document() const {
    if (!document_) document_ = render::openRenderDocument(input_);
    return *document_;
  }
  std::span<const uint8_t> input_;
  mutable std::unique_ptr<render::RenderDocument> document_;
};

std::string pageLabel(int page) { return "Page " + std::to_string(page); }

// An empty string counts as blank, so empty items are skipped in verification.
bool isBlankText(const std::string& text) {
  for (char32_t c : util::decodeUtf8(text))
    if (!util::isWhitespaceCodePoint(c)) return false;
  return true;
}

// Boxes of repeated page entries are merged; pages are taken in ascending order.
std::map<int, std::vector<TargetRect>> targetsByPage(const std::vector<PageRedaction>& redactions, size_t pageCount) {
  // Entries are merged first, so a page named several times is bounds-checked and converted once.
  std::map<int, std::vector<RedactionBox>> boxes;
  for (const PageRedaction& redaction : redactions) {
    auto& list = boxes[redaction.page];
    list.insert(list.end(), redaction.boxes.begin(), redaction.boxes.end());
  }
  std::map<int, std::vector<TargetRect>> targets;
  for (const auto& [page, list] : boxes) {
    // Pages are 1-based, and the bounds check runs before the boxes are examined, so a bad page
    // throws even when all its boxes are empty.
    if (page < 1 || static_cast<size_t>(page) > pageCount)
      throw Error(pageLabel(page) + " is out of bounds for zid-oroz rectangle redaction.");
    for (const RedactionBox& box : list) {
      if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height))
        throw Error(pageLabel(page) + " has an invalid redaction box (non-finite coordinates).");
      // Boxes with no area are dropped silently; a page whose boxes are all dropped gets no entry
      // in the result.
      if (box.width <= 0 || box.height <= 0) continue;
      // For example, x 10, y 20, width 30, height 5 gives left 10, bottom 20, right 40, top 25.
      targets[page].push_back({box.x, box.y, box.x + box.width, box.y + box.height});
    }
  }
  return targets;
}

void removeUnusedReplacedNames(RunContext& run) {
  // Pruning runs before the first pass and after each pass, so each name check sees the object
  // graph as it currently is.
  pdf::pruneUnreachablePdfObjects(run.qpdf);
  for (int pass = 0; pass < MAX_NAME_PASSES; ++pass) {
    bool removed = false;
    // Names whose key is already gone from their dictionary are skipped.
    for (auto& [dict, name] : run.replacedNames)
      if (dict.hasKey(name) && removeUnusedXObjectName(run.qpdf, dict, name)) removed = true;
    pdf::pruneUnreachablePdfObjects(run.qpdf);
    if (!removed) break;
  }
}

using PageTargets = std::vector<std::pair<int, const std::vector<TargetRect>*>>;

// The first page of `pages` whose extracted text still lies under one of its boxes, as the
// failure sentence; each call reads with a rendering library document of its own.
std::optional<std::string> findExtractableText(std::span<const uint8_t> bytes, std::span<const PageTargets::value_type> pages) {
  // Each call opens its own document from the bytes, so the two verification threads share no
  // rendering state.
  auto document = render::openRenderDocument(bytes);
  for (const auto& [page, rects] : pages) {
    const render::PageTextContent content = document->pageTextContent(static_cast<size_t>(page - 1));
    for (const render::TextItem& item : content.items) {
      if (isBlankText(item.str)) continue;
      // Only items lying wholly inside one box, enlarged by 0.501, fail; an item that is only
      // partly covered passes here.
      if (quadInsideOneTarget(textItemQuad(item), *rects, 0.501))
        return "zid-oroz redaction verification failed: " + pageLabel(page) + ": text \"" + firstCharacters(item.str, 40) +
               "\" is still extractable under a redaction box.";
    }
  }
  return std::nullopt;
}

// The written file read back: no text the rendering library extracts may lie under a box. Many
// pages are read in two halves side by side.
void verifyWrittenDocument(std::span<const uint8_t> bytes, const std::map<int, std::vector<TargetRect>>& targets) {
  PageTargets pages;
  for (const auto& [page, rects] : targets)
    if (!rects.empty()) pages.emplace_back(page, &rects);
  const std::span<const PageTargets::value_type> all(pages);
  // For example, 20 pages give half = 10: the thread reads the last 10 pages while the caller
  // reads the first 10.
  if (pages.size() < PARALLEL_VERIFICATION_PAGES) {
    if (auto failure = findExtractableText(bytes, all)) throw Error(*failure);
    return;
  }
  const size_t half = pages.size() / 2;
  std::optional<std::string> second;
  std::exception_ptr secondError;
  // The lambda captures locals by reference; join is called before any of them is read or goes out
  // of scope.
  std::thread reader([&] {
    try {
      second = findExtractableText(bytes, all.subspan(half));
    } catch (...) {
      secondError = std::current_exception();
    }
  });
  std::optional<std::string> first;
  std::exception_ptr firstError;
  try {
    first = findExtractableText(bytes, all.first(half));
  } catch (...) {
    firstError = std::current_exception();
  }
  reader.join();
  // The first half's error or failure is reported before the second's, and targets is ordered by
  // page, so the lower page's problem wins when both halves fail.
  if (firstError) std::rethrow_exception(firstError);
  if (first) throw Error(*first);
  if (secondError) std::rethrow_exception(secondError);
  if (second) throw Error(*second);
}

}  // namespace

RedactionResult redactPdfRectanglesStructurally(std::span<const uint8_t> input, const std::vector<PageRedaction>& redactions,
                                                const RedactionEnvironment& environment) {
  pdf::PdfDocument document = pdf::loadPdfDocument(input);
  QPDF& qpdf = *document.qpdf;
  QPDFObjectHandle root = qpdf.getRoot();
  // A missing /Pages dictionary is refused before page helpers are built.
  if (!root.getKey("/Pages").isDictionary()) throw Error("The input is not a readable PDF document (no pages found).");
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
  if (pages.empty()) throw Error("The input is not a readable PDF document (no pages found).");
  // XFA forms are refused before any planning starts.
  if (QPDFObjectHandle form = root.getKey("/AcroForm"); form.isDictionary() && form.hasKey("/XFA"))
    throw Error("XFA/hybrid forms are not supported by zid-oroz rectangle redaction yet.");

  const auto targets = targetsByPage(redactions, pages.size());
  LazyTextItems lazyItems(input);
  // The caller's text item source is used when one is given; otherwise the lazy source opens the
  // input only if a page asks for items.
  RunContext run{.qpdf = qpdf, .caches = {}, .textItems = environment.textItems ? *environment.textItems : lazyItems};
  std::deque<PagePlan> plans;  // a plan holds views into its own streams: never moved
  std::optional<std::string> firstFailure;
  // Every page is planned even after a failure, but only the first reason, from the lowest page,
  // is kept.
  for (const auto& [page, rects] : targets) {
    if (rects.empty()) continue;
    PagePlan& plan = plans.emplace_back();
    plan.pageNumber = page;
    plan.page = pages[static_cast<size_t>(page - 1)].getObjectHandle();
    plan.targetRects = rects;
    if (auto reason = planPage(run, plan); reason && !firstFailure) firstFailure = pageLabel(page) + " is unsupported: " + *reason;
  }
  // Nothing is applied unless all pages planned, so a refused job leaves the document untouched.
  if (firstFailure) throw Error(*firstFailure);

  for (PagePlan& plan : plans) applyPagePlan(run, plan);
  // Always written whole: an incremental update would keep the earlier revision's text in the file.
  removeUnusedReplacedNames(run);
  RedactionResult result;
  result.bytes = pdf::saveZidOrozDocument(document, {.useObjectStreams = false});
  // Verification throws on failure, so no result is returned for a file that still shows covered
  // text.
  verifyWrittenDocument(result.bytes, targets);
  result.warnings = std::move(run.warnings);
  return result;
}

}  // namespace corvex::engine::redaction
