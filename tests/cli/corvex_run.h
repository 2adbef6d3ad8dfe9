#pragma once

// Runs the `corvex` binary of this build as a user's script would: a verb and its arguments, no
// shell, the exit status and everything it printed.

#include <string>
#include <vector>

#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {

struct Outcome {
  int status = -1;
  std::string output;  // standard output and standard error together
};

inline Outcome runCorvex(const std::string& verb, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{CORVEX_BINARY, verb};
  command.insert(command.end(), arguments.begin(), arguments.end());
  Outcome run;
  run.output = testing::runProgram(command, &run.status);
  return run;
}

}  // namespace corvex::cli
