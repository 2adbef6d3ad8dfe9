#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex compress IN -o OUT [--level low|medium|high|max] [--json] [--quiet]`: the document made
// smaller without re-laying it out, never larger than it was.
void addCompressCommand(CLI::App& app);

}  // namespace corvex::cli
