#pragma once

// Decoders for the stream filters the engines read (FlateDecode, LZWDecode, ASCII85Decode,
// ASCIIHexDecode, RunLengthDecode) and the Flate encoder they write with. Flate and LZW honour a
// PNG (10-15) or TIFF (2) Predictor: real files use them for content and object data.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvex::pdf {

struct FilterParameters {
  int predictor = 1;
  int colors = 1;
  int bitsPerComponent = 8;
  int columns = 1;
  int earlyChange = 1;
};

// `filterName` is spelled with its slash ("/FlateDecode"). Throws corvex::Error for an
// unsupported filter ("/{Name} stream encoding not supported") or damaged data.
std::vector<uint8_t> decodeStreamFilter(std::string_view filterName, std::span<const uint8_t> data, const FilterParameters& parameters);

// zlib stream at `level` (0-9; -1 is the library's default, 6).
std::vector<uint8_t> deflateBytes(std::span<const uint8_t> data, int level = -1);

}  // namespace corvex::pdf
