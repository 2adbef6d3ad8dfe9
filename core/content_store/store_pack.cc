/*
 * Reads and writes a store pack: a 16-byte header, a table of 32-byte entries sorted by path, then
 * all path strings, then all Brotli-compressed bodies, with every number little-endian.
 * buildStorePack sorts and checks its inputs and lays out the offsets. The StorePack constructor
 * checks the magic, the count, every offset and the strict path order once, so at and find later
 * read without checks. decompressEntry demands exactly the size in the table.
 */
#include "core/content_store/store_pack.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstring>

#include "core/util/error.h"

namespace corvex::content_store {
namespace {

constexpr char MAGIC[8] = {'C', 'V', 'X', 'S', 'T', 'O', 'R', '1'};
constexpr size_t HEADER_SIZE = 16;  // magic, entry count (u64)
constexpr size_t ENTRY_SIZE = 32;   // path offset (u32), path length (u32), data offset, compressed size, size (u64)

// Example: bytes 01 02 at width 2 give 0x0201, which is 513.
uint64_t readLe(std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t{bytes[at + i]} << (8 * i);
  return v;
}

void writeLe(std::vector<uint8_t>& out, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

[[noreturn]] void failDamaged() { throw Error("the content store is damaged"); }

}  // namespace

// pack_ is a view, so the bytes must outlive the StorePack.
StorePack::StorePack(std::span<const uint8_t> pack) : pack_(pack) {
  if (pack.size() < HEADER_SIZE || std::memcmp(pack.data(), MAGIC, sizeof MAGIC) != 0) failDamaged();
  const uint64_t count = readLe(pack, 8, 8);
  // Dividing instead of multiplying cannot overflow; a 100-byte pack allows at most (100 - 16) /
  // 32 = 2 entries.
  if (count > (pack.size() - HEADER_SIZE) / ENTRY_SIZE) failDamaged();
  count_ = static_cast<size_t>(count);
  std::string_view previous;
  for (size_t i = 0; i < count_; ++i) {
    const size_t e = HEADER_SIZE + i * ENTRY_SIZE;
    const uint64_t pathOffset = readLe(pack, e, 4), pathLength = readLe(pack, e + 4, 4);
    const uint64_t dataOffset = readLe(pack, e + 8, 8), compressedSize = readLe(pack, e + 16, 8);
    // Subtracting from the size after the first test avoids overflowing offset + length.
    if (pathOffset > pack.size() || pathLength > pack.size() - pathOffset) failDamaged();
    if (dataOffset > pack.size() || compressedSize > pack.size() - dataOffset) failDamaged();
    const StoreEntry entry = at(i);
    // A strict increase also rejects duplicate paths.
    if (i > 0 && !(previous < entry.path)) failDamaged();  // lookup depends on the order
    previous = entry.path;
  }
}

// Performs no checks: index must be below count_, and the constructor has already validated every
// entry's ranges.
StoreEntry StorePack::at(size_t index) const {
  const size_t e = HEADER_SIZE + index * ENTRY_SIZE;
  const auto pathOffset = static_cast<size_t>(readLe(pack_, e, 4));
  const auto pathLength = static_cast<size_t>(readLe(pack_, e + 4, 4));
  const auto dataOffset = static_cast<size_t>(readLe(pack_, e + 8, 8));
  const auto compressedSize = static_cast<size_t>(readLe(pack_, e + 16, 8));
  return StoreEntry{
      .path = std::string_view(reinterpret_cast<const char*>(pack_.data()) + pathOffset, pathLength),
      .compressed = pack_.subspan(dataOffset, compressedSize),
      .size = readLe(pack_, e + 24, 8),
  };
}

std::optional<StoreEntry> StorePack::find(std::string_view path) const {
  // Binary search over [low, high), halved each step by comparing the sorted paths.
  size_t low = 0, high = count_;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const StoreEntry entry = at(middle);
    if (entry.path == path) return entry;
    if (entry.path < path) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> decompressEntry(const StoreEntry& entry) {
  // One spare byte: a stream that holds more than the table says fails instead of being cut.
  std::vector<uint8_t> out(static_cast<size_t>(entry.size) + 1);
  size_t decodedSize = out.size();
  const auto result = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decodedSize, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != entry.size) failDamaged();
  out.resize(decodedSize);
  return out;
}

bool isFontProgram(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  const std::string_view signature(reinterpret_cast<const char*>(bytes.data()), 4);
  // These are the same four leading marks that media_type.cc maps to font types.
  return signature == std::string_view("\0\1\0\0", 4) || signature == "OTTO" || signature == "true" || signature == "ttcf";
}

std::vector<uint8_t> compressForStore(std::span<const uint8_t> bytes) {
  // Font programs (the CJK ones are 16 MB each) and other large files take minutes at the best
  // ratio and gain little over a fast quality, which keeps a clean build of the store short.
  const int quality = bytes.size() > LARGE_STORE_FILE || isFontProgram(bytes) ? FAST_STORE_QUALITY : BROTLI_MAX_QUALITY;
  // BrotliEncoderMaxCompressedSize gives 0 when the input is too large, which the empty check
  // below turns into an error.
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  size_t encodedSize = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &encodedSize, out.data())) {
    throw Error("Brotli compression failed");
  }
  out.resize(encodedSize);
  return out;
}

std::vector<uint8_t> buildStorePack(std::vector<PackInput> inputs) {
  // std::string ordering matches the string_view comparisons that StorePack checks and searches
  // with.
  std::sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The check runs after sorting, so duplicate paths sit next to each other.
    if (inputs[i].path.empty() || inputs[i].path.front() != '/') throw Error("store path must begin with \"/\": " + inputs[i].path);
    if (i > 0 && inputs[i].path == inputs[i - 1].path) throw Error("store path appears twice: " + inputs[i].path);
  }
  // Example: inputs "/a" and "/bc" put the paths at 16 + 2 × 32 = 80 and the data at 80 + 2 + 3 =
  // 85.
  size_t pathsAt = HEADER_SIZE + inputs.size() * ENTRY_SIZE;
  size_t dataAt = pathsAt;
  for (const auto& input : inputs) dataAt += input.path.size();

  std::vector<uint8_t> out;
  size_t total = dataAt;
  for (const auto& input : inputs) total += input.compressed.size();
  out.reserve(total);
  for (const char c : MAGIC) out.push_back(static_cast<uint8_t>(c));
  writeLe(out, inputs.size(), 8);
  for (const auto& input : inputs) {
    writeLe(out, pathsAt, 4);
    writeLe(out, input.path.size(), 4);
    writeLe(out, dataAt, 8);
    writeLe(out, input.compressed.size(), 8);
    writeLe(out, input.size, 8);
    pathsAt += input.path.size();
    dataAt += input.compressed.size();
  }
  // Paths and then bodies are written in table order, matching the offsets computed above.
  for (const auto& input : inputs) out.insert(out.end(), input.path.begin(), input.path.end());
  for (const auto& input : inputs) out.insert(out.end(), input.compressed.begin(), input.compressed.end());
  return out;
}

}  // namespace corvex::content_store
