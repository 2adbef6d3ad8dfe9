#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace corvex::cli {

struct RedactOptions {
  std::string input;
  std::string output;              // "-": standard output
  std::vector<std::string> rects;  // "PAGE:X,Y,W,H" in the unrotated page's user space
  bool json = false;
  bool quiet = false;
};

// Registers `corvex redact IN -o OUT --rect PAGE:X,Y,W,H [--rect …]`; the options are filled when
// it is parsed.
CLI::App* addRedactCommand(CLI::App& app, RedactOptions& options);

// Returns the exit code: 0, 2 (error or refusal; nothing is written) or 3 (written, with warnings).
int runRedact(const RedactOptions& options);

}  // namespace corvex::cli
