#pragma once

// The JPEG codec (libjpeg): baseline and progressive data to 8-bit samples and back.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvex::image {

// 8-bit samples, row-major, `components` per pixel: 1 grey, 3 RGB, 4 CMYK.
struct Raster {
  int width = 0;
  int height = 0;
  int components = 3;
  std::vector<uint8_t> samples;
};

// True when the bytes start with a JPEG start-of-image marker.
bool isJpeg(std::span<const uint8_t> bytes);

// Decodes to the data's own colours: grey stays one component, YCbCr becomes RGB, CMYK and YCCK
// become CMYK exactly as stored (Adobe files store it inverted; a PDF says so with its Decode
// array). Damage libjpeg can read past (corrupt entropy data, a truncated scan) only warns and
// decodes; nothing when the data cannot be decoded or exceeds 100 million pixels.
std::optional<Raster> decodeJpegRaster(std::span<const uint8_t> jpeg);

// Grey (1) or RGB (3) samples at `quality` (1-100); nothing when libjpeg fails.
std::optional<std::vector<uint8_t>> encodeJpegRaster(const Raster& raster, int quality);

}  // namespace corvex::image
