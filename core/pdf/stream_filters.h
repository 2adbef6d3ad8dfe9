#pragma once

// Decoders for the stream filters the engines read (FlateDecode, LZWDecode, ASCII85Decode,
// ASCIIHexDecode, RunLengthDecode) and the Flate encoder they write with. Flate and LZW honour a
// PNG (10-15) or TIFF (2) Predictor: real files use them for content and object data.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.h"

namespace corvex::pdf {

inline constexpr size_t NO_DECODED_SIZE_LIMIT = std::numeric_limits<size_t>::max();

// Thrown as soon as a decoder's output passes the size it was allowed; decoding stops there.
class DecodedSizeExceeded : public Error {
 public:
  explicit DecodedSizeExceeded(size_t allowed)
      : Error("The stream decodes to more than " + std::to_string(allowed) + " bytes"), limit(allowed) {}
  size_t limit;
};

struct FilterParameters {
  int predictor = 1;
  int colors = 1;
  int bitsPerComponent = 8;
  int columns = 1;
  int earlyChange = 1;
};

// `filterName` is spelled with its slash ("/FlateDecode"). Throws corvex::Error for an
// unsupported filter ("/{Name} stream encoding not supported") or damaged data, and
// DecodedSizeExceeded when the output would pass `maxOutput` bytes.
std::vector<uint8_t> decodeStreamFilter(std::string_view filterName, std::span<const uint8_t> data, const FilterParameters& parameters,
                                        size_t maxOutput = NO_DECODED_SIZE_LIMIT);

// zlib stream at `level` (0-9; -1 is the library's default, 6).
std::vector<uint8_t> deflateBytes(std::span<const uint8_t> data, int level = -1);

}  // namespace corvex::pdf
