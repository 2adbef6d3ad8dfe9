#pragma once

// The /ByteRange arrays of a file's signatures, found in its bytes in file order, and the bytes
// they name.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace corvex::signing {

struct ByteRangeEntry {
  size_t offset = 0;  // where "/ByteRange" starts
  size_t length = 0;  // through the closing "]"
  std::array<int64_t, 4> values{};
};

// Every "/ByteRange", optional white space, "[", four integers, "]" in the bytes read as
// ISO-8859-1, in file order.
std::vector<ByteRangeEntry> findByteRanges(std::span<const uint8_t> pdf);

// Whether the range is [0, a, b, c] with 0 <= a <= b and b + c within the file.
bool isWellFormedByteRange(const std::array<int64_t, 4>& range, size_t fileLength);

// Bytes [0, a) followed by bytes [b, b + c): what the signature covers. The range must be well
// formed.
std::vector<uint8_t> signedBytes(std::span<const uint8_t> pdf, const std::array<int64_t, 4>& range);

}  // namespace corvex::signing
