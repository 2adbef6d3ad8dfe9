#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex extract-tables IN -o OUT.csv [--combine-by-columns] [--no-combine-by-headers]
// [--json] [--quiet]`: the tables of every page as one CSV text (UTF-8).
void addExtractTablesCommand(CLI::App& app);

}  // namespace corvex::cli
