#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace corvex::util {

// Reads a whole regular file. Throws corvex::Error carrying the system's error text
// (for example "No such file or directory").
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);

// Writes bytes to a temporary file beside the target, flushes it to disk and renames it over the
// target, so a failed write never destroys an existing file. An existing target keeps its
// permissions; a link is followed and its destination replaced. Throws corvex::Error carrying the
// system's error text; nothing is left behind on failure.
void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace corvex::util
