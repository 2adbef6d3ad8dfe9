#pragma once

// A page as a picture of an exact size: what "PDF to JPG" saves.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/render/render_document.h"

namespace corvex::render {

struct RgbRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // row-major, 3 bytes a pixel, no padding
};

// The page at `dpi` dots per inch with its own rotation, on white, in a raster of
// ceil(width × dpi / 72) × ceil(height × dpi / 72) pixels (width and height of the page at scale 1
// in its rotation). MuPDF draws straight into the returned samples. Throws corvex::Error when the
// page cannot be drawn or the raster would exceed 400 million pixels.
RgbRaster renderPageRaster(RenderDocument& document, std::size_t pageIndex, double dpi);

}  // namespace corvex::render
