#pragma once

#include <CLI/CLI.hpp>

namespace corvex::cli {

// Adds `corvex forms list|fill|schema|flatten`: a document's form fields listed, filled from a
// values file, described as a JSON Schema, and flattened into the pages.
void addFormsCommand(CLI::App& app);

}  // namespace corvex::cli
