#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex codes scan IN [--pages R] [--dpi 200] [--jobs N] [--json] [--quiet]` (the codes on
// the rendered pages) and `corvex codes make (--qr TEXT | --code128 TEXT) -o OUT.png [--width N]
// [--margin N] [--ecc L|M|Q|H] [--height N] [--no-text] [--json]`.
void addCodesCommand(CLI::App& app);

}  // namespace corvex::cli
