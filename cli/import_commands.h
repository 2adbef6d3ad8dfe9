#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex merge FILE... -o OUT [--password-file F]`: PDFs, PNG and JPEG pictures combined
// into one plain document in the order given, as the editor's open of several files does.
void addMergeCommand(CLI::App& app);

// Adds `corvex decrypt IN --password-file F -o OUT`: the document written without its encryption.
void addDecryptCommand(CLI::App& app);

}  // namespace corvex::cli
