#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex ocr IN -o OUT [--lang eng+deu] [--pages 1-3] [--dpi 300] [--jobs N] [--force]
// [--json] [--quiet]`: every page rendered and recognised, the text written as an invisible layer.
void addOcrCommand(CLI::App& app);

}  // namespace corvex::cli
