#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex split IN (--ranges LIST | --every N | --single) -o OUT`: the document cut into
// parts, several packed into a ZIP archive, a single part written as the PDF itself.
void addSplitCommand(CLI::App& app);

// Adds `corvex pages IN [--rotate PAGE:DEGREES] [--delete PAGE] [--order LIST] -o OUT`: page
// rotation, deletion and order written by the editor's export, as Download writes them.
void addPagesCommand(CLI::App& app);

}  // namespace corvex::cli
