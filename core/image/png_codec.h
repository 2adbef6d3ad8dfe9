#pragma once

// The PNG encoder (libpng): extracted images, page pictures, codes and the Word writer's media.

#include <cstdint>
#include <vector>

namespace corvex::image {

// 8-bit samples, row-major, no padding: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
struct PngPixels {
  int width = 0;
  int height = 0;
  int channels = 4;
  std::vector<uint8_t> samples;
};

// Throws corvex::Error "PNG encoding failed: …" when the pixels do not match their size or libpng fails.
std::vector<uint8_t> encodePng(const PngPixels& pixels);

}  // namespace corvex::image
