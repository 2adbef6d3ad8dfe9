// Builds the content store pack from a manifest of "store path<TAB>source file" lines.
// Compressed files are kept in a cache keyed by their content, so a rebuild compresses only what
// changed.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/content_store/store_pack.h"
#include "core/util/file_io.h"

namespace {

using corvex::content_store::PackInput;

// One manifest entry: the store path to record and the file to read its bytes from.
struct ManifestLine {
  std::string path;
  std::string source;
};

// Splits each non-empty line at its first tab, so a source path may itself contain tabs. Any line
// without a tab aborts the whole build.
std::vector<ManifestLine> readManifest(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read manifest " + file);
  std::vector<ManifestLine> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error("manifest line without a tab: " + line);
    lines.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return lines;
}

// The name is a 64-bit FNV-1a hash in 16 hex digits plus the byte count. For example, a 1200-byte
// file gets a name ending in "-1200.br", so equal hashes of different lengths do not collide.
std::string cacheKey(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (const uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ULL;
  char key[64];
  std::snprintf(key, sizeof key, "%016llx-%zu.br", static_cast<unsigned long long>(hash), bytes.size());
  return key;
}

PackInput compressOne(const ManifestLine& line, const std::filesystem::path& cacheDir) {
  const auto bytes = corvex::util::readWholeFile(line.source);
  const auto cached = cacheDir / cacheKey(bytes);
  PackInput input{.path = line.path, .compressed = {}, .size = bytes.size()};
  std::error_code ec;
  // If the existence check itself fails, ec is set and this is false, so the file is simply
  // compressed again.
  if (std::filesystem::exists(cached, ec)) {
    input.compressed = corvex::util::readWholeFile(cached);
  } else {
    input.compressed = corvex::content_store::compressForStore(bytes);
    corvex::util::writeFileAtomically(cached, input.compressed);
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: corvex-store-pack MANIFEST CACHE_DIR OUTPUT\n";
    return 2;
  }
  try {
    const auto lines = readManifest(argv[1]);
    const std::filesystem::path cacheDir = argv[2];
    std::filesystem::create_directories(cacheDir);

    // Sized up front so each worker writes only its own slot, which keeps the manifest order
    // without locking.
    std::vector<PackInput> inputs(lines.size());
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::string failure;
    auto work = [&] {
      // The atomic post-increment gives each index to exactly one thread.
      for (size_t i; (i = next++) < lines.size();) {
        try {
          inputs[i] = compressOne(lines[i], cacheDir);
        } catch (const std::exception& e) {
          const std::lock_guard lock(failureLock);
          // Workers keep going after an error, and a later failure overwrites an earlier one, so
          // only one is reported.
          failure = lines[i].source + ": " + e.what();
        }
      }
    };
    std::vector<std::jthread> workers;
    // hardware_concurrency may return 0, and this still keeps at least one worker.
    const unsigned count = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < count; ++t) workers.emplace_back(work);
    // Destroying the jthreads joins them, which must finish before failure or inputs are read.
    workers.clear();
    if (!failure.empty()) throw std::runtime_error(failure);

    corvex::util::writeFileAtomically(argv[3], corvex::content_store::buildStorePack(std::move(inputs)));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "corvex-store-pack: " << e.what() << "\n";
    return 1;
  }
}
