/*
 * Converts PDF bytes to a .docx file. The document is opened once and each page's text, images and
 * warnings are read, on two workers for four or more pages. Marking annotations are then read
 * using the page heights. The items go through merging, annotation matching, paragraph assembly,
 * list detection, document assembly and package writing, in that order. Cancellation is checked
 * before opening, after reading, before layout and before writing, and every stage's warnings are
 * collected up to a shared cap.
 */
#include "core/convert/docx/docx_export.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "core/convert/docx/docx_assembly.h"
#include "core/convert/docx/docx_layout.h"
#include "core/convert/docx/docx_source.h"
#include "core/render/page_workers.h"
#include "core/render/render_document.h"

namespace corvex::convert {
namespace {

using docx::PageSource;

// Reading a page costs milliseconds; below this many pages a second document is not worth opening.
constexpr size_t PARALLEL_FROM_PAGES = 4;
// The cap holds across all stages; warnings past it are dropped silently.
constexpr size_t MAX_WARNINGS = 100;

// Once the cap is reached, the rest of `from` is discarded.
void appendWarnings(std::vector<std::string>& to, std::vector<std::string>&& from) {
  for (auto& warning : from) {
    if (to.size() >= MAX_WARNINGS) return;
    to.push_back(std::move(warning));
  }
}

// Reads every page, on both cores for a long document; the results keep page order.
std::vector<PageSource> readAllPages(std::span<const uint8_t> pdf, render::RenderDocument& first, const ConvertProgress& progress) {
  const size_t total = first.pageCount();
  // Each page writes only its own slot, so the results keep page order whichever worker finishes
  // first.
  std::vector<PageSource> pages(total);
  // hardware_concurrency may report 0; the clamp makes that 1 and limits the run to two workers.
  const size_t threads = total >= PARALLEL_FROM_PAGES ? std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 2) : 1;
  render::runPageWorkers(
      pdf, first, total,
      {.threads = threads,
       .stopRequested = progress.cancelled,
       .slotDone =
           [&](size_t done) {
             // pageDone is optional; with 10 pages the third report reads "Processing page 3 of
             // 10...".
             if (progress.pageDone)
               progress.pageDone(done, total, "Processing page " + std::to_string(done) + " of " + std::to_string(total) + "...");
           }},
      [&pages](render::RenderDocument& document, size_t page, size_t) { pages[page] = docx::readPageSource(document, page); });
  // Turns a stop requested during the workers into an error, so partly read pages are never
  // returned.
  progress.throwIfCancelled();
  return pages;
}

}  // namespace

DocxExportResult convertPdfDataToDocx(std::span<const uint8_t> pdf, const ConvertProgress& progress) {
  progress.throwIfCancelled();
  const std::unique_ptr<render::RenderDocument> document = render::openRenderDocument(pdf);
  DocxExportResult result;
  const size_t pageCount = document->pageCount();
  result.pageCount = static_cast<int>(pageCount);

  std::vector<PageSource> pages = readAllPages(pdf, *document, progress);
  // The heights are in page order for readMarkingAnnotations.
  std::vector<double> pageHeights;
  pageHeights.reserve(pageCount);
  for (const PageSource& page : pages) pageHeights.push_back(page.pageHeight);
  std::vector<std::string> annotationWarnings;
  const std::vector<docx::AnnotationItem> annotations = docx::readMarkingAnnotations(pdf, pageHeights, annotationWarnings);

  std::vector<docx::TextItem> items;
  std::vector<docx::ImageItem> images;
  size_t itemCount = 0;
  // Counted first so items grows only once.
  for (const PageSource& page : pages) itemCount += page.items.size();
  items.reserve(itemCount);
  for (PageSource& page : pages) {
    std::move(page.items.begin(), page.items.end(), std::back_inserter(items));
    std::move(page.images.begin(), page.images.end(), std::back_inserter(images));
    // Page warnings come in page order, before annotation warnings.
    appendWarnings(result.warnings, std::move(page.warnings));
  }
  appendWarnings(result.warnings, std::move(annotationWarnings));
  // Frees the now empty page sources before layout.
  pages.clear();

  progress.throwIfCancelled();
  std::vector<docx::TextItem> merged = docx::mergeAdjacentTextItems(std::move(items));
  // Annotations are matched on merged items, so a merged piece takes its marking from its own
  // origin.
  docx::matchAnnotations(merged, annotations);
  std::vector<docx::ParagraphBlock> paragraphs = docx::assembleParagraphs(std::move(merged));
  docx::detectLists(paragraphs);
  // Counted before assembly, so paragraphs dropped later for having no runs are still included.
  result.paragraphs = static_cast<int>(paragraphs.size());

  std::vector<std::string> assemblyWarnings;
  docx::AssembledDocument assembled = docx::assembleDocument(paragraphs, std::move(images), result.pageCount, assemblyWarnings);
  appendWarnings(result.warnings, std::move(assemblyWarnings));
  result.images = assembled.images;
  progress.throwIfCancelled();
  // Writing comes last, after the final cancellation check.
  result.docx = docx::writeDocxPackage(std::move(assembled.paragraphs));
  return result;
}

}  // namespace corvex::convert
