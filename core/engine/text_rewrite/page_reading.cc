// Reading the pages: this thread walks every page's content streams (qpdf objects are not shared
// between threads), and two workers read the text items of the pages that can take part and align
// them. Each page's outcome is kept with the page and added to the run in page order, so the
// result does not depend on which worker read which page or when.

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/engine/text_rewrite/text_rewrite_internal.h"

namespace corvex::engine::text_rewrite {
namespace {

constexpr size_t ALIGNMENT_WORKERS = 2;

enum class ItemNeed {
  None,              // nothing on the page can change
  Align,             // read the items and align
  AlignIfRequested,  // read the (supplied) items; align when they hold a requested text
};

// A page takes part only when it can hold a match or may be refused for requested text its
// items show. Items supplied by the editor are at hand and say so exactly; the rendering
// library's are costly to read, so they are read only where the decoded operations could hold
// a match or may not show what the library reads.
ItemNeed itemNeed(const RewriteRun& run, const PageRun& page, size_t pageIndex) {
  if (operationsMayHoldRequestedText(run, page.collection)) return ItemNeed::Align;
  if (itemsSupplied(run, pageIndex)) return ItemNeed::AlignIfRequested;
  if (page.collection.decodingTrusted) return ItemNeed::None;
  return ItemNeed::Align;
}

// What reading a page adds to the run.
struct PageOutcome {
  std::string reason, warning;
  std::exception_ptr failure;  // thrown out of the run when its page's turn comes
};

// Nothing on this page changes: its plans are not needed any more, and their memory serves the
// next page.
void releasePage(PageRun& page) {
  page.collection.streams.clear();
  page.collection.shows.clear();
}

void alignPage(RewriteRun& run, ItemReader& reader, PageRun& page, size_t p, ItemNeed need, PageOutcome& outcome) {
  readItems(run, reader, page, p);
  if (need == ItemNeed::AlignIfRequested && !pageHasRequestedText(run, page)) return releasePage(page);
  if (page.items.empty() && page.collection.shows.empty()) return;
  page.alignment = alignTextShowOperationsToItems(page.collection.shows, page.items);
  const bool requested = pageHasRequestedText(run, page);
  if (!page.alignment.ok) {
    if (requested) outcome.reason = "Page " + std::to_string(p + 1) + " is unsupported: " + page.alignment.firstFailure;
    return;
  }
  if (page.alignment.resynchronised && !requested) return;
  layOutPageText(page);
  if (page.alignment.resynchronised) {
    if (auto safety = resyncSafetyReason(run, page)) {
      outcome.reason = "Page " + std::to_string(p + 1) + " is unsupported: " + page.alignment.firstFailure + " (" + *safety + ")";
      return;
    }
    outcome.warning = "Page " + std::to_string(p + 1) + ": zid-oroz text rewrite skipped " +
                      formatCount(page.alignment.skippedShows.size()) + " show operation(s) and " +
                      formatCount(page.alignment.skippedItems.size()) +
                      " text item(s) that could not be aligned and contain no requested text.";
  }
  page.aligned = true;
}

// Pages handed from the collecting thread to the workers, in the order they were collected.
class PageQueue {
 public:
  void push(size_t page, ItemNeed need) {
    {
      const std::lock_guard lock(mutex_);
      pending_.emplace_back(page, need);
    }
    ready_.notify_one();
  }

  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // The next page, or nothing once the queue is closed and empty.
  std::optional<std::pair<size_t, ItemNeed>> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !pending_.empty(); });
    if (pending_.empty()) return std::nullopt;
    auto next = pending_.front();
    pending_.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<size_t, ItemNeed>> pending_;
  bool closed_ = false;
};

}  // namespace

void collectAndAlign(RewriteRun& run) {
  std::vector<QPDFPageObjectHelper> pageObjects = QPDFPageDocumentHelper(*run.document.qpdf).getAllPages();
  run.pages.resize(pageObjects.size());  // never resized again: workers hold references to pages
  std::vector<PageOutcome> outcomes(pageObjects.size());
  PageQueue queue;
  {
    std::vector<std::jthread> workers;
    // Closes the queue however collecting ends, before the workers are joined.
    struct Closer {
      PageQueue& queue;
      ~Closer() { queue.close(); }
    };
    auto work = [&] {
      ItemReader reader;
      while (auto next = queue.pop()) {
        const auto [p, need] = *next;
        try {
          alignPage(run, reader, run.pages[p], p, need, outcomes[p]);
        } catch (...) {
          outcomes[p].failure = std::current_exception();
        }
      }
    };
    for (size_t k = 0; k < ALIGNMENT_WORKERS; ++k) workers.emplace_back(work);
    const Closer closer{queue};
    for (size_t p = 0; p < run.pages.size(); ++p) {
      PageRun& page = run.pages[p];
      page.collection.page = static_cast<int>(p + 1);
      try {
        collectPageShowOperations(*run.document.qpdf, pageObjects[p].getObjectHandle(), page.collection, run.codecs, run.useCounts,
                                  run.environment.maxDecodedStreamBytes);
      } catch (const ContentStreamTooLarge&) {
        // Refused outright, and nothing after it is decoded.
        outcomes[p].failure = std::current_exception();
        break;
      } catch (const std::exception& e) {
        outcomes[p].reason = "Page " + std::to_string(p + 1) + " is unsupported: " + e.what();
        continue;
      }
      const ItemNeed need = itemNeed(run, page, p);
      if (need == ItemNeed::None) {
        releasePage(page);
        continue;
      }
      queue.push(p, need);
    }
  }
  for (PageOutcome& outcome : outcomes) {
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    if (!outcome.reason.empty()) run.reasons.push_back(std::move(outcome.reason));
    if (!outcome.warning.empty()) run.warnings.push_back(std::move(outcome.warning));
  }
}

}  // namespace corvex::engine::text_rewrite
