/*
 * Encodes tightly packed 8-bit pixels into PNG bytes with libpng's simplified write API. The size
 * check comes first, then two calls of the same writer: the first measures the output and the
 * second fills a buffer of that size.
 */
#include "core/image/png_codec.h"

#include <png.h>

#include <string>

#include "core/util/error.h"

namespace corvex::image {

std::vector<uint8_t> encodePng(const PngPixels& pixels) {
  // Indexed by channels − 1: 1 → grey, 2 → grey + alpha, 3 → RGB, 4 → RGBA.
  static constexpr png_uint_32 FORMATS[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
  // Products are taken in size_t, so large sizes do not overflow int: a 10×5 RGB image must hold
  // exactly 150 samples.
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.channels < 1 || pixels.channels > 4 ||
      pixels.samples.size() !=
          static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height) * static_cast<size_t>(pixels.channels))
    throw Error("PNG encoding failed: the pixels do not match the image size.");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pixels.width);
  image.height = static_cast<png_uint_32>(pixels.height);
  image.format = FORMATS[pixels.channels - 1];
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.samples.data(), 0, nullptr)) {
    // The message is copied before png_image_free releases the image's state.
    const std::string reason = image.message;
    png_image_free(&image);
    throw Error("PNG encoding failed: " + reason + ".");
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.samples.data(), 0, nullptr)) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw Error("PNG encoding failed: " + reason + ".");
  }
  // Trims the buffer to the byte count the writing call reports.
  bytes.resize(size);
  return bytes;
}

}  // namespace corvex::image
