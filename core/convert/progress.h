#pragma once

// How a long conversion tells its progress and learns that it was cancelled.

#include <cstddef>
#include <functional>
#include <string>

#include "core/util/error.h"

namespace corvex::convert {

inline constexpr const char* CANCELLED_MESSAGE = "The operation was cancelled.";

struct ConvertProgress {
  // Called as pages are done (from any worker thread, one call at a time) with the pages done, the
  // total and the text a user reads ("Processing page 3 of 10...").
  std::function<void(std::size_t done, std::size_t total, const std::string& text)> pageDone{};
  // Asked before each page; true stops the run with corvex::Error CANCELLED_MESSAGE.
  std::function<bool()> cancelled{};

  void throwIfCancelled() const {
    if (cancelled && cancelled()) throw Error(CANCELLED_MESSAGE);
  }
};

}  // namespace corvex::convert
