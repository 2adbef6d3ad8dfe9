#pragma once

// Pictures of codes for the tests: PNG read back to pixels, pictures composed side by side,
// placed on PDF pages, and what outside readers (zbarimg, mutool) make of them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvex::testing {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes a pixel
};

Picture decodePng(std::span<const uint8_t> png);
std::vector<uint8_t> encodePicturePng(const Picture& picture);

// A white picture.
Picture whitePicture(int width, int height);
// Copies `piece` into `canvas` with its top left corner at (x, y).
void paste(Picture& canvas, const Picture& piece, int x, int y);

// What `zbarimg --raw -q` reads from a PNG: one entry per symbol, sorted.
std::vector<std::string> zbarSymbols(std::span<const uint8_t> png);

// A PNG picture placed on a page at (x, y) from the page's bottom left, `width` × `height` points.
struct PlacedPicture {
  std::vector<uint8_t> png;
  double x = 36, y = 36, width = 0, height = 0;
};
struct PicturePage {
  std::vector<PlacedPicture> pictures;
  double width = 612, height = 792;
};
// Each picture an image XObject (DeviceGray, Flate) drawn by the page's content stream.
std::vector<uint8_t> pdfWithPictures(const std::vector<PicturePage>& pages);

// The page (1-based) as `mutool draw -r <dpi>` renders it, as PNG bytes.
std::vector<uint8_t> mutoolPagePng(std::span<const uint8_t> pdf, int page, int dpi);

}  // namespace corvex::testing
