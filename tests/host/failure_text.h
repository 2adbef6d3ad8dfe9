#pragma once

#include <functional>
#include <string>

#include "core/util/error.h"

namespace corvex::testing {

// The sentence a command's step fails with, or "no failure".
inline std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "no failure";
}

}  // namespace corvex::testing
