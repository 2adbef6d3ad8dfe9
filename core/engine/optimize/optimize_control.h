#pragma once

// How a long optimisation run reports its progress and learns that it should stop.

#include <cstddef>
#include <functional>
#include <string>

namespace corvex::engine::optimize {

struct OptimizeControl {
  // Called as the work advances (fraction 0..1) with what a user reads: "Compressing page 3 of 12...".
  std::function<void(double fraction, const std::string& text)> progress{};
  // Asked between units of work; true ends the run with corvex::Error "The operation was cancelled.".
  std::function<bool()> cancelled{};
};

// One stage's step callback: called after each unit with (done, total). It may throw (cancellation).
using StepCallback = std::function<void(size_t done, size_t total)>;

}  // namespace corvex::engine::optimize
