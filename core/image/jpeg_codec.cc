/*
 * Decodes JPEG bytes into a Raster and encodes a Raster back to JPEG with libjpeg, reading and
 * writing memory buffers. Each libjpeg call sequence runs in a helper that arms setjmp; libjpeg's
 * fatal error_exit longjmps back there, the helper destroys the codec struct and returns false,
 * and the public wrappers turn that into an empty optional. Decoding yields 1 (grayscale), 4
 * (CMYK) or 3 (RGB) interleaved components with rows packed edge to edge, and encoding accepts
 * only 1 or 3.
 */
#include "core/image/jpeg_codec.h"

// jpeglib.h needs FILE declared first.
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

namespace corvex::image {

namespace {

// Upper bound on decoded pixels, e.g. 10000×10000 is accepted and 10001×10000 rejected before any
// buffer is sized.
constexpr uint64_t MAX_IMAGE_PIXELS = 100'000'000;

// libjpeg reports fatal errors through error_exit; it jumps back to the setjmp of the function
// that called into libjpeg, whose frame holds only plain data.
struct JpegError {
  // The manager is the first member, so the err pointer libjpeg holds can be cast back to the
  // whole JpegError to reach jump.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings and trace messages are dropped; only fatal errors, through error_exit, end a call.
void jpegSilence(j_common_ptr, int) {}

bool decodeJpegInto(std::span<const uint8_t> jpeg, Raster& raster) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegSilence;
  // setjmp returns nonzero only when jpegErrorExit jumps back; the raster may then hold partly
  // written data, which the wrapper discards.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // YCCK is converted to CMYK and every other source space, YCbCr included, to RGB.
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      info.out_color_space = JCS_CMYK;
      break;
    default:
      info.out_color_space = JCS_RGB;
      break;
  }
  jpeg_start_decompress(&info);
  // Dimensions are known only after jpeg_start_decompress; the product is taken in 64 bits so
  // large sizes cannot wrap before the comparison.
  if (info.output_width == 0 || info.output_height == 0 ||
      static_cast<uint64_t>(info.output_width) * info.output_height > MAX_IMAGE_PIXELS) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  raster.width = static_cast<int>(info.output_width);
  raster.height = static_cast<int>(info.output_height);
  raster.components = info.output_components;
  raster.samples.resize(static_cast<size_t>(raster.width) * raster.height * raster.components);
  while (info.output_scanline < info.output_height) {
    // Each scanline is written at its offset in the packed buffer, stride width × components.
    JSAMPROW row = raster.samples.data() + static_cast<size_t>(info.output_scanline) * raster.width * raster.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool encodeJpegInto(const Raster& raster, int quality, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegSilence;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates and grows the output buffer itself; the caller frees it with free after the
  // call.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(raster.width);
  info.image_height = static_cast<JDIMENSION>(raster.height);
  info.input_components = raster.components;
  // Three components are taken as RGB; the wrapper has already turned away any other count than 1
  // or 3.
  info.in_color_space = raster.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  // TRUE limits the quantization tables to baseline JPEG values.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPLE*>(raster.samples.data() + static_cast<size_t>(info.next_scanline) * raster.width * raster.components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

// Checks the start-of-image marker FF D8 followed by the FF that begins the next marker.
bool isJpeg(std::span<const uint8_t> bytes) { return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF; }

std::optional<Raster> decodeJpegRaster(std::span<const uint8_t> jpeg) {
  Raster raster;
  if (!isJpeg(jpeg) || !decodeJpegInto(jpeg, raster)) return std::nullopt;
  return raster;
}

std::optional<std::vector<uint8_t>> encodeJpegRaster(const Raster& raster, int quality) {
  if (raster.components != 1 && raster.components != 3) return std::nullopt;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool encoded = encodeJpegInto(raster, quality, &buffer, &size);
  std::optional<std::vector<uint8_t>> bytes;
  // The bytes are copied before the buffer is freed; after a failure any partial buffer is freed
  // too, and free on null does nothing.
  if (encoded) bytes.emplace(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace corvex::image
