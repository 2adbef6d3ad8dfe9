#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex extract-images IN [--pages R] [--format png|jpg] -o OUT.zip|DIR [--json] [--quiet]`:
// every image the pages draw, each picture once, into an archive or a directory.
void addExtractImagesCommand(CLI::App& app);

// Adds `corvex render IN [--pages R] [--dpi 150] [--format jpg|png] -o OUT [--json] [--quiet]`:
// the pages as pictures, into one file, an archive or a directory.
void addRenderCommand(CLI::App& app);

}  // namespace corvex::cli
