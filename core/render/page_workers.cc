/*
 * Spreads numbered slots over worker threads. The caller's thread uses `first`, and each helper
 * opens its own document from the same bytes. All workers take slots from one shared atomic
 * counter.
 */
#include "core/render/page_workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvex::render {

void runPageWorkers(std::span<const uint8_t> pdf, RenderDocument& first, std::size_t slots, const PageWorkersOptions& options,
                    const std::function<void(RenderDocument& document, std::size_t slot, std::size_t worker)>& work) {
  if (slots == 0) return;
  // threads 0 gives one worker; 8 threads for 3 slots gives 3.
  const std::size_t workers = std::clamp<std::size_t>(options.threads, 1, slots);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;  // the callbacks, `done` and `failure`
  std::size_t done = 0;
  std::exception_ptr failure;
  auto run = [&](RenderDocument* own, std::size_t worker) {
    try {
      std::unique_ptr<RenderDocument> opened;
      if (!own) {
        opened = openRenderDocument(pdf);
        own = opened.get();
      }
      for (std::size_t slot = next++; slot < slots && !stop; slot = next++) {
        {
          const std::lock_guard guard(lock);
          // Checked before each slot; a stop ends the workers without an error.
          if (options.stopRequested && options.stopRequested()) {
            stop = true;
            return;
          }
        }
        work(*own, slot, worker);
        const std::lock_guard guard(lock);
        ++done;
        // slotDone receives the count of finished slots, not the slot's index.
        if (options.slotDone) options.slotDone(done);
      }
    } catch (...) {
      stop = true;
      const std::lock_guard guard(lock);
      // Only the first failure is kept.
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t worker = 1; worker < workers; ++worker) helpers.emplace_back(run, nullptr, worker);
    run(&first, 0);
  }
  // The jthreads were joined at the end of the block above, so this rethrows only after every
  // worker has stopped.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvex::render
