#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/util/error.h"

namespace corvex::cli {

// Runs a file action; a failure becomes "Could not <verb> <path>: <the system's reason>."
template <typename Action>
auto withPath(const char* verb, const std::filesystem::path& path, Action action) {
  try {
    return action();
  } catch (const Error& e) {
    throw Error(std::string("Could not ") + verb + " " + path.string() + ": " + e.what() + ".");
  }
}

// Writes a verb's output: "-" is standard output; a file is written through a temporary file
// renamed into place, so an output that is also an input is replaced only once it is complete.
void writeOutput(const std::string& output, std::span<const uint8_t> pdf);

// Adds `corvex export REQUEST.json -o OUTPUT.pdf`: the editor's export request, with the working
// PDF named by a path instead of a blob, composed by the core exactly as the service op does.
void addExportCommand(CLI::App& app);

}  // namespace corvex::cli
