#include "core/convert/codes/document_codes.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "core/pages/split.h"
#include "core/render/render_document.h"
#include "core/util/error.h"

namespace corvex::codes {
namespace {

constexpr double POINTS_PER_INCH = 72;

struct PageScan {
  std::vector<FoundCode> codes;
  std::string failure;  // empty when the page was scanned
};

struct Run {
  std::span<const uint8_t> pdf;
  const DocumentCodesOptions& options;
  const convert::ConvertProgress& progress;
  std::vector<std::size_t> pages;  // 0-based, ascending
  std::vector<PageScan> scans;     // one per entry of `pages`
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex{};  // guards `done`, `failure` and the progress calls
  std::size_t done = 0;
  std::exception_ptr failure{};

  void fail(std::exception_ptr error) {
    std::lock_guard lock(mutex);
    if (!failure) failure = std::move(error);
    stop = true;
  }

  void finishedOne() {
    std::lock_guard lock(mutex);
    ++done;
    if (progress.pageDone)
      progress.pageDone(done, pages.size(), "Scanning page " + std::to_string(done) + " of " + std::to_string(pages.size()) + "...");
  }
};

PageScan scanPage(render::RenderDocument& document, std::size_t pageIndex, const DocumentCodesOptions& options) {
  PageScan scan;
  try {
    const auto raster = document.renderPage(pageIndex, options.dpi / POINTS_PER_INCH);
    scan.codes = scanImageDataForCodes(raster.rgba, raster.width, raster.height, options.scan);
    for (auto& code : scan.codes) code.page = static_cast<int>(pageIndex) + 1;
  } catch (const std::exception& e) {
    scan.codes.clear();
    scan.failure = e.what();
  }
  return scan;
}

// One worker: its own copy of the document (a document is used by one thread at a time), pages
// taken from the shared counter until none is left.
void work(Run& run) {
  try {
    const auto document = render::openRenderDocument(run.pdf);
    for (;;) {
      if (run.stop) return;
      if (run.progress.cancelled && run.progress.cancelled()) return run.fail(std::make_exception_ptr(Error(convert::CANCELLED_MESSAGE)));
      const std::size_t slot = run.next++;
      if (slot >= run.pages.size()) return;
      run.scans[slot] = scanPage(*document, run.pages[slot], run.options);
      run.finishedOne();
    }
  } catch (...) {
    run.fail(std::current_exception());
  }
}

}  // namespace

DocumentCodes scanDocumentForCodes(std::span<const uint8_t> pdf, const DocumentCodesOptions& options,
                                   const convert::ConvertProgress& progress) {
  if (!(options.dpi >= 1 && options.dpi <= 1200)) throw Error("The scan resolution must be 1 to 1200 dpi.");
  const auto pageCount = static_cast<int>(render::openRenderDocument(pdf)->pageCount());
  Run run{
      .pdf = pdf, .options = options, .progress = progress, .pages = pages::pageIndexesInList(options.pageList, pageCount), .scans = {}};
  run.scans.resize(run.pages.size());
  const unsigned wanted = options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = std::clamp<unsigned>(wanted, 1, static_cast<unsigned>(std::max<std::size_t>(run.pages.size(), 1)));
  {
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back([&run] { work(run); });
    work(run);
  }
  if (run.failure) std::rethrow_exception(run.failure);

  DocumentCodes result;
  for (std::size_t slot = 0; slot < run.pages.size(); ++slot) {
    auto& scan = run.scans[slot];
    if (!scan.failure.empty()) result.warnings.push_back({static_cast<int>(run.pages[slot]) + 1, std::move(scan.failure)});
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
