#pragma once

// Reading a ZIP archive back with libzip, to check what the split wrote.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvex::testing {

struct ZipEntry {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Every entry of the archive in its stored order; throws std::runtime_error when it is not a ZIP.
std::vector<ZipEntry> readZipEntries(std::span<const uint8_t> archive);

}  // namespace corvex::testing
