#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex sign IN --p12 F --password-file P [--reason R] [--location L] -o OUT`: the
// document signed with the key of a PKCS #12 certificate file.
void addSignCommand(CLI::App& app);

// Adds `corvex verify IN [--json]`: every signature of the document checked and reported.
void addVerifyCommand(CLI::App& app);

}  // namespace corvex::cli
