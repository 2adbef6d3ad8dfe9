#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvex::cli {

struct RewriteTextOptions {
  std::string input;
  std::string output;                     // "-": standard output
  std::vector<std::string> replacements;  // "FIND=REPLACEMENT", split at the first '='
  std::vector<std::string> deletions;
  std::optional<int> occurrence;  // applies to every request
  bool json = false;
  bool quiet = false;
};

// Registers `corvex rewrite-text`; the options are filled when it is parsed.
CLI::App* addRewriteTextCommand(CLI::App& app, RewriteTextOptions& options);

// Returns the exit code: 0, 2 (error) or 3 (success with warnings).
int runRewriteText(const RewriteTextOptions& options);

}  // namespace corvex::cli
