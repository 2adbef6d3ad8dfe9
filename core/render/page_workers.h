#pragma once

// Page-by-page work on several cores: a document is read by one thread at a time, so each worker
// has its own; pages are handed out from one counter.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/render/render_document.h"

namespace corvex::render {

struct PageWorkersOptions {
  std::size_t threads = 1;                           // at most this many workers, and no more than slots
  std::function<bool()> stopRequested{};             // asked before each slot; true ends the run quietly
  std::function<void(std::size_t done)> slotDone{};  // after each slot, one call at a time
};

// Runs work(document, slot, worker) once for every slot 0..slots-1. Worker 0 is the calling thread
// with `first`; the others open `pdf` for themselves. Slots come from a shared counter, so what
// `work` stores by slot keeps its order. The first exception stops every worker and is rethrown;
// a stop request only ends the run (the caller says why). `stopRequested` and `slotDone` are
// called one at a time.
void runPageWorkers(std::span<const uint8_t> pdf, RenderDocument& first, std::size_t slots, const PageWorkersOptions& options,
                    const std::function<void(RenderDocument& document, std::size_t slot, std::size_t worker)>& work);

}  // namespace corvex::render
