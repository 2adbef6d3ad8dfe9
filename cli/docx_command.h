#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex to-docx IN -o OUT.docx [--json] [--quiet]`: the PDF's text, lists and pictures
// written as a Word document.
void addDocxCommand(CLI::App& app);

}  // namespace corvex::cli
