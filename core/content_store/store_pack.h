#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::content_store {

// One file of the store: its exact path (beginning with "/") and its Brotli-compressed bytes.
struct StoreEntry {
  std::string_view path;
  std::span<const uint8_t> compressed;
  uint64_t size = 0;  // decompressed
};

// A read-only view over a pack: a header, a table of entries sorted by path, then the paths and
// the compressed data. The pack is built once at build time and read in place; nothing is copied.
class StorePack {
 public:
  // Throws corvex::Error when the bytes are not a well-formed pack.
  explicit StorePack(std::span<const uint8_t> pack);

  std::optional<StoreEntry> find(std::string_view path) const;
  size_t size() const { return count_; }
  StoreEntry at(size_t index) const;

 private:
  std::span<const uint8_t> pack_;
  size_t count_ = 0;
};

// Decompresses an entry. Throws corvex::Error when the data are damaged.
std::vector<uint8_t> decompressEntry(const StoreEntry& entry);

struct PackInput {
  std::string path;
  std::vector<uint8_t> compressed;
  uint64_t size = 0;
};

// Files above this size, and font programs of any size, are compressed at a fast quality.
inline constexpr std::size_t LARGE_STORE_FILE = 2 * 1024 * 1024;
inline constexpr int FAST_STORE_QUALITY = 5;

// TrueType, OpenType or collection data, by the file's signature.
bool isFontProgram(std::span<const uint8_t> bytes);

// Brotli at its best ratio (the store is built once and read many times); fonts and large files
// at a fast quality, so that a clean build stays quick.
std::vector<uint8_t> compressForStore(std::span<const uint8_t> bytes);

// Throws corvex::Error on a path that does not begin with "/" or appears twice.
std::vector<uint8_t> buildStorePack(std::vector<PackInput> inputs);

}  // namespace corvex::content_store
