#pragma once

// How a verb ends: 0 done, 2 error (nothing written), 3 done with warnings, like the tools users
// script beside it; the process exits once the output streams are flushed.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace corvex::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 2;
inline constexpr int EXIT_WARNINGS = 3;

[[noreturn]] inline void exitWith(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}

// Runs a verb and exits with its status; a failure prints "corvex <verb>: <sentence>" on standard
// error (and {"error": "<sentence>"} on standard output when a JSON record was asked for).
template <typename Action>
[[noreturn]] void runVerbAndExit(const std::string& verb, bool jsonError, Action action) {
  int status = EXIT_ERROR;
  try {
    status = action();
  } catch (const std::exception& e) {
    if (jsonError) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex " << verb << ": " << e.what() << "\n";
  }
  exitWith(status);
}

}  // namespace corvex::cli
