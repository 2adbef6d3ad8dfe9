#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex encrypt IN --password-file F -o OUT`: the document protected with an open password
// (AES-256 revision 6, every permission), as the editor's password protection writes it.
void addEncryptCommand(CLI::App& app);

}  // namespace corvex::cli
