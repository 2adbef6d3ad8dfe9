#pragma once

// A conversion's progress and cancellation wired to its job: each page done reports its share of
// the work and its text; a cancelled job stops the conversion at its next page.

#include <cstddef>
#include <string>

#include "core/convert/progress.h"
#include "service/operations.h"

namespace corvex::service {

inline convert::ConvertProgress conversionProgress(JobControl& job) {
  return {.pageDone =
              [&job](std::size_t done, std::size_t total, const std::string& text) {
                // Reporting on a cancelled job throws; pages finishing on other threads only stop.
                if (!job.cancelled()) job.report(total ? static_cast<double>(done) / static_cast<double>(total) : 1.0, text);
              },
          .cancelled = [&job] { return job.cancelled(); }};
}

}  // namespace corvex::service
