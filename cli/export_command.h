#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex export REQUEST.json -o OUTPUT.pdf`: the editor's export request, with the working
// PDF named by a path instead of a blob, composed by the core exactly as the service op does.
void addExportCommand(CLI::App& app);

}  // namespace corvex::cli
