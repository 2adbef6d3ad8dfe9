#pragma once

// ZIP archives written in memory (libzip): split parts, extracted images, page pictures and the
// package of a Word document.

#include <cstdint>
#include <string>
#include <vector>

namespace corvex::archive {

enum class ZipCompression { deflate, store };

struct ArchiveEntry {
  std::string name;  // the path inside the archive, UTF-8, "/" between folders
  std::vector<uint8_t> bytes;
  ZipCompression compression = ZipCompression::deflate;
};

// A ZIP archive of the entries in the order given. Throws corvex::Error "Could not build the ZIP
// archive: …" when libzip fails.
std::vector<uint8_t> zipArchive(const std::vector<ArchiveEntry>& entries);

}  // namespace corvex::archive
