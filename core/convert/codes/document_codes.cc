/*
 * Renders the listed pages of a PDF and scans each raster for codes, spreading the pages over
 * worker threads. Each worker renders through the document it is handed. Each page's result goes
 * into its own slot of a vector indexed like the page list, so workers never share a slot. The
 * final merge then keeps the order of the page list. A page that fails to render or scan becomes a
 * warning carrying its page number instead of stopping the rest. Cancellation is checked after all
 * workers return.
 */
#include "core/convert/codes/document_codes.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <thread>

#include "core/pages/split.h"
#include "core/render/page_workers.h"
#include "core/render/render_document.h"
#include "core/util/error.h"

namespace corvex::codes {
namespace {

constexpr double POINTS_PER_INCH = 72;

struct PageScan {
  std::vector<FoundCode> codes;
  std::string failure;  // empty when the page was scanned
};

PageScan scanPage(render::RenderDocument& document, std::size_t pageIndex, const DocumentCodesOptions& options) {
  PageScan scan;
  try {
    // The second argument is the scale in pixels per point: 144 dpi passes 2.
    const auto raster = document.renderPage(pageIndex, options.dpi / POINTS_PER_INCH);
    scan.codes = scanImageDataForCodes(raster.rgba, raster.width, raster.height, options.scan);
    // The scan leaves page at 0; here pages are numbered from 1.
    for (auto& code : scan.codes) code.page = static_cast<int>(pageIndex) + 1;
  } catch (const std::exception& e) {
    // A failed page contributes only its warning, never partial codes.
    scan.codes.clear();
    scan.failure = e.what();
  }
  return scan;
}

}  // namespace

DocumentCodes scanDocumentForCodes(std::span<const uint8_t> pdf, const DocumentCodesOptions& options,
                                   const convert::ConvertProgress& progress) {
  // The scale passed to rendering is therefore kept between 1/72 and about 16.7 pixels a point.
  if (!(options.dpi >= 1 && options.dpi <= 1200)) throw Error("The scan resolution must be 1 to 1200 dpi.");
  const std::unique_ptr<render::RenderDocument> document = render::openRenderDocument(pdf);
  const std::vector<std::size_t> pages = pages::pageIndexesInList(options.pageList, static_cast<int>(document->pageCount()));
  std::vector<PageScan> scans(pages.size());  // one per entry of `pages`
  // A threads value of 0 means one thread per hardware thread. That count falls back to 1 when the
  // platform reports 0.
  const unsigned threads = options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  render::runPageWorkers(
      pdf, *document, pages.size(),
      {.threads = threads,
       .stopRequested = progress.cancelled,
       .slotDone =
           [&](std::size_t done) {
             // The progress callback is optional; done counts finished slots out of the listed
             // pages.
             if (progress.pageDone)
               progress.pageDone(done, pages.size(),
                                 "Scanning page " + std::to_string(done) + " of " + std::to_string(pages.size()) + "...");
           }},
      [&](render::RenderDocument& own, std::size_t slot, std::size_t) { scans[slot] = scanPage(own, pages[slot], options); });
  progress.throwIfCancelled();

  DocumentCodes result;
  for (std::size_t slot = 0; slot < pages.size(); ++slot) {
    auto& scan = scans[slot];
    // Page indexes are 0-based, so the warning's page is one higher, matching the codes'
    // numbering.
    if (!scan.failure.empty()) result.warnings.push_back({static_cast<int>(pages[slot]) + 1, std::move(scan.failure)});
    std::ranges::move(scan.codes, std::back_inserter(result.codes));
  }
  return result;
}

nlohmann::json documentCodesJson(const DocumentCodes& result) {
  auto warnings = nlohmann::json::array();
  for (const auto& warning : result.warnings) warnings.push_back({{"page", warning.page}, {"reason", warning.reason}});
  return {{"engine", DOCUMENT_SCAN_ENGINE}, {"codes", foundCodesJson(result.codes)}, {"warnings", std::move(warnings)}};
}

}  // namespace corvex::codes
