/*
 * Recognises text on chosen pages of a PDF and writes it back as invisible text layers. The page
 * list becomes slots. A worker pool hands each slot to recognizePage, which skips pages that
 * already carry text, or renders and recognises them. Results go into the Run's per-slot vectors,
 * and each worker index keeps its own recognition engine, made on first need. After the pool
 * returns, cancellation is checked, failures become warnings, and pages with blocks go to
 * addTextLayers. pageOutcomesJson reports the outcomes.
 */
#include "core/ocr/document_recognition.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/ocr/recognition.h"
#include "core/pages/split.h"
#include "core/render/page_workers.h"
#include "core/render/render_document.h"
#include "core/util/error.h"

namespace corvex::ocr {
namespace {

constexpr std::string_view CANCELLED = "The operation was cancelled.";
constexpr double POINTS_PER_INCH = 72;

// A page counts as carrying text only if some text item has a character other than whitespace, so
// a page whose text is all spaces still gets recognised.
bool carriesText(render::RenderDocument& document, std::size_t page) {
  const auto content = document.pageTextContent(page);
  return std::any_of(content.items.begin(), content.items.end(),
                     [](const render::TextItem& item) { return item.str.find_first_not_of(" \t\r\n\f\v") != std::string::npos; });
}

std::size_t wordCount(const std::vector<TextBlock>& blocks) {
  std::size_t count = 0;
  for (const auto& block : blocks) count += block.words.size();
  return count;
}

// What every page's recognition reads and where it leaves its outcome.
struct Run {
  const DocumentOcrOptions& options;
  // 0-based page indexes. Slot i of outcomes and blocks belongs to pages[i], so workers on
  // different slots write different elements.
  std::vector<std::size_t> pages;
  std::vector<PageOcrOutcome> outcomes;
  // Stays empty for pages that are skipped or fail, which later keeps them out of the layers.
  std::vector<std::vector<TextBlock>> blocks;
};

// `recognizer` is the calling worker's engine slot and is reused for every page that worker
// handles.
void recognizePage(Run& run, std::size_t slot, render::RenderDocument& document, std::optional<Recognizer>& recognizer) {
  const std::size_t page = run.pages[slot];
  auto& outcome = run.outcomes[slot];
  outcome.page = page;
  if (!run.options.force && carriesText(document, page)) {
    outcome.status = PageOcrStatus::HasText;
    return;
  }
  // The engine is made only once a page needs it: a document whose pages all carry text costs nothing.
  if (!recognizer) recognizer.emplace(run.options.engineLanguages);
  try {
    // The scale is pixels per point: at 300 dpi it is about 4.17, so a 612-point-wide page renders
    // about 2550 pixels wide.
    const auto raster = document.renderPage(page, run.options.dpi / POINTS_PER_INCH);
    // Rows are RGBA with no padding, so the stride is width × 4.
    auto result = recognizer->recognize({.pixels = raster.rgba,
                                         .width = raster.width,
                                         .height = raster.height,
                                         .bytesPerPixel = 4,
                                         .stride = raster.width * 4,
                                         .dpi = static_cast<int>(run.options.dpi)});
    outcome.blockCount = result.blocks.size();
    outcome.wordCount = wordCount(result.blocks);
    run.blocks[slot] = std::move(result.blocks);
  } catch (const Error& e) {
    outcome.status = PageOcrStatus::Failed;
    outcome.error = e.what();
  }
}

const char* statusName(PageOcrStatus status) {
  switch (status) {
    case PageOcrStatus::Recognised:
      return "recognised";
    case PageOcrStatus::HasText:
      return "has-text";
    case PageOcrStatus::Failed:
      return "failed";
  }
  // Reached only for a value outside the enumerators; it is reported as failed.
  return "failed";
}

}  // namespace

DocumentOcrResult recognizeDocument(std::span<const uint8_t> pdf, const DocumentOcrOptions& options, const DocumentOcrProgress& progress) {
  const std::unique_ptr<render::RenderDocument> document = render::openRenderDocument(pdf);
  Run run{.options = options,
          .pages = pages::pageIndexesInList(options.pageList, static_cast<int>(document->pageCount())),
          .outcomes = {},
          .blocks = {}};
  run.outcomes.resize(run.pages.size());
  run.blocks.resize(run.pages.size());
  // Clamped to between 1 and the page count: 8 threads for 3 pages gives 3, and 0 threads gives 1.
  const std::size_t threads = std::clamp<std::size_t>(options.threads, 1, std::max<std::size_t>(run.pages.size(), 1));
  // Each worker makes its own engine, and only once a page needs it.
  std::vector<std::optional<Recognizer>> recognizers(threads);
  render::runPageWorkers(
      pdf, *document, run.pages.size(),
      {.threads = threads,
       .stopRequested = progress.cancelled,
       .slotDone =
           [&](std::size_t done) {
             // Progress counts the selected pages, not the document's pages.
             if (progress.pageDone) progress.pageDone(done, run.pages.size());
           }},
      [&](render::RenderDocument& own, std::size_t slot, std::size_t worker) { recognizePage(run, slot, own, recognizers[worker]); });
  // Cancellation is checked only after the workers return, so the results of any finished pages
  // are discarded with the throw.
  if (progress.cancelled && progress.cancelled()) throw Error(std::string(CANCELLED));

  DocumentOcrResult result;
  PageLayers layers;
  for (std::size_t slot = 0; slot < run.pages.size(); ++slot) {
    const auto& outcome = run.outcomes[slot];
    if (outcome.status == PageOcrStatus::Failed)
      result.warnings.push_back("Page " + std::to_string(outcome.page + 1) + ": " + outcome.error);
    // A page recognised with no blocks adds no layer, and its outcome still says recognised.
    if (!run.blocks[slot].empty()) layers.emplace(outcome.page, std::move(run.blocks[slot]));
  }
  result.pages = std::move(run.outcomes);
  // With no layer to write, the input comes back byte for byte and no rewrite happens.
  result.pdf = layers.empty() ? std::vector<uint8_t>(pdf.begin(), pdf.end()) : addTextLayers(pdf, layers);
  return result;
}

nlohmann::json pageOutcomesJson(const std::vector<PageOcrOutcome>& outcomes) {
  auto pages = nlohmann::json::array();
  for (const auto& page : outcomes) {
    // Pages are reported 1-based.
    nlohmann::json entry{
        {"page", page.page + 1}, {"status", statusName(page.status)}, {"blocks", page.blockCount}, {"words", page.wordCount}};
    if (page.status == PageOcrStatus::Failed) entry["error"] = page.error;
    pages.push_back(std::move(entry));
  }
  return pages;
}

}  // namespace corvex::ocr
