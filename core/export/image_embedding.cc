/*
 * Turns PNG and JPEG bytes into image XObjects in a qpdf document. A PNG is decoded with libpng's
 * simplified API and converted to 8-bit samples. Its colour and alpha are split into separate
 * planes and Flate-compressed through imageStream, and an alpha plane that is not fully opaque
 * becomes a second grey stream under /SMask. A JPEG is never decoded: embedJpeg walks its marker
 * segments up to the first frame header to read size, precision and component count, then stores
 * the whole file under /DCTDecode. Either function throws Error with a sentence when the bytes
 * cannot be used.
 */
#include "core/export/image_embedding.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/pdf/stream_filters.h"
#include "core/util/error.h"

namespace corvex::exporting {
namespace {

// Decoded pictures beyond this many pixels (a few kilobytes of PNG can claim gigabytes) are refused.
constexpr std::uint64_t MAX_IMAGE_PIXELS = 100'000'000;

// Releases libpng's state however the read ends.
struct PngImage {
  // libpng's simplified reader expects a zeroed png_image whose version field is set before
  // png_image_begin_read_from_memory is called.
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  // Runs on every exit from embedPng, including the throws after a failed begin or finish, so
  // libpng's internal state is released each time.
  ~PngImage() { png_image_free(&image); }
  // Copying is deleted so that two objects can never free the same libpng state.
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// Compresses through pdf::deflateBytes and hands the result back as a std::string, which is the
// form imageStream passes to replaceStreamData.
std::string flate(const std::vector<uint8_t>& data) {
  const std::vector<uint8_t> compressed = pdf::deflateBytes(data);
  return std::string(compressed.begin(), compressed.end());
}

// The data must already be encoded with `filter`. replaceStreamData records that filter, with a
// null /DecodeParms, on the stream's dictionary, and the image keys are then copied onto that same
// dictionary, so the returned stream carries both.
QPDFObjectHandle imageStream(QPDF& pdf, int width, int height, const char* colourSpace, int bitsPerComponent, std::string data,
                             const char* filter) {
  auto stream = QPDFObjectHandle::newStream(&pdf);
  auto dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colourSpace));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bitsPerComponent));
  stream.replaceStreamData(std::move(data), QPDFObjectHandle::newName(filter), QPDFObjectHandle::newNull());
  for (const auto& [key, value] : dict.getDictAsMap()) stream.getDict().replaceKey(key, value);
  return stream;
}

// Reads two bytes with the first most significant: the bytes 0x01 0x2C give 300.
uint16_t bigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

}  // namespace

QPDFObjectHandle embedPng(QPDF& pdf, std::span<const uint8_t> png) {
  PngImage reader;
  auto& image = reader.image;
  // Only the header is read here; it fills in width, height and the source format that the next
  // lines inspect.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    throw Error(std::string("The image is not a readable PNG (") + image.message + ")");
  const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // 8 bits per sample, sRGB: 16-bit samples are reduced, palettes expanded, interlacing undone.
  image.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  // The product is formed in 64 bits so two 32-bit dimensions cannot wrap, and it is checked
  // before the pixel buffer is allocated: 20000 × 10000 is 200,000,000 and is refused.
  if (static_cast<std::uint64_t>(image.width) * image.height > MAX_IMAGE_PIXELS)
    throw Error("The image is too large to embed (" + std::to_string(image.width) + " × " + std::to_string(image.height) + " pixels)");
  // Both dimensions are at least 1 and their product is at most 100,000,000, so each one fits in
  // an int.
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  // Packed rows for the chosen 8-bit format, so a 10 × 10 RGBA image needs 400 bytes.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A null background keeps the alpha channel, and a stride of 0 asks for packed rows with no
  // padding, which is what the splitting loop below indexes.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    throw Error(std::string("The image is not a readable PNG (") + image.message + ")");

  // Counts colour channels only; the alpha byte, when present, follows them in each pixel.
  const std::size_t channels = colour ? 3 : 1;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<uint8_t> samples;
  std::vector<uint8_t> opacity;
  if (alpha) {
    samples.resize(count * channels);
    opacity.resize(count);
    // Each decoded pixel holds channels + 1 bytes. For RGBA, pixel 2 starts at byte 8: bytes 8–10
    // go to samples 6–8 and byte 11 goes to opacity[2].
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(&samples[i * channels], &pixels[i * (channels + 1)], channels);
      opacity[i] = pixels[i * (channels + 1) + channels];
    }
  } else {
    // Without alpha the decoded rows already have the layout /DeviceRGB or /DeviceGray expects, so
    // the buffer is moved rather than copied.
    samples = std::move(pixels);
  }
  auto xobject = imageStream(pdf, width, height, colour ? "/DeviceRGB" : "/DeviceGray", 8, flate(samples), "/FlateDecode");
  // Canvas pictures carry an alpha channel even when every pixel is opaque: no mask is needed then.
  if (alpha && std::ranges::all_of(opacity, [](uint8_t value) { return value == 255; })) return xobject;
  if (alpha) {
    // The soft mask is a grey image of the same size, in which 0 is transparent and 255 is opaque.
    auto mask = imageStream(pdf, width, height, "/DeviceGray", 8, flate(opacity), "/FlateDecode");
    xobject.getDict().replaceKey("/SMask", mask);
  }
  return xobject;
}

QPDFObjectHandle embedJpeg(QPDF& pdf, std::span<const uint8_t> jpeg) {
  // A JPEG starts with the start-of-image marker FF D8; four bytes are required before the walk
  // begins.
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw Error("The image is not a JPEG");
  bool adobe = false;
  // `at` always points at the FF that begins the next marker.
  std::size_t at = 2;
  // The walk needs four bytes in view: the marker and its two-byte length.
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) throw Error("The JPEG is damaged before its frame header");
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Start-of-image, restart markers (D0–D7) and TEM (01) carry no length, so only their two
    // marker bytes are skipped.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker, so the next marker sits at at + 2 +
    // length.
    const std::size_t length = bigEndian16(&jpeg[at + 2]);
    // A length that cannot hold itself or runs past the end stops the walk, which then ends in the
    // "no frame header" error.
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    const uint8_t* segment = &jpeg[at + 4];
    // A length of at least 7 guarantees five bytes of payload to compare against "Adobe".
    if (marker == 0xEE && length >= 7 && std::memcmp(segment, "Adobe", 5) == 0) adobe = true;
    // C0–CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic conditioning).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // A frame header needs precision (1 byte), height (2), width (2) and component count (1),
      // which with the length's own 2 bytes makes 8.
      if (length < 8) break;
      const int bits = segment[0];
      const int height = bigEndian16(segment + 1);
      const int width = bigEndian16(segment + 3);
      const int components = segment[5];
      // Only 8-bit precision is accepted, because the dictionary always states BitsPerComponent 8.
      if (width == 0 || height == 0 || bits != 8) throw Error("The JPEG has a frame this export cannot embed");
      const char* space = components == 1 ? "/DeviceGray" : components == 3 ? "/DeviceRGB" : components == 4 ? "/DeviceCMYK" : nullptr;
      if (!space) throw Error("The JPEG has " + std::to_string(components) + " colour components");
      // The complete file, not just the frame, becomes the stream data.
      auto xobject = imageStream(pdf, width, height, space, 8, std::string(jpeg.begin(), jpeg.end()), "/DCTDecode");
      // Adobe's CMYK JPEGs store their samples inverted.
      if (components == 4 && adobe) {
        // The array [1 0 1 0 1 0 1 0] maps each of the four components from 1 down to 0, inverting
        // the stored samples.
        auto decode = QPDFObjectHandle::newArray();
        for (int i = 0; i < 4; ++i) {
          decode.appendItem(QPDFObjectHandle::newInteger(1));
          decode.appendItem(QPDFObjectHandle::newInteger(0));
        }
        xobject.getDict().replaceKey("/Decode", decode);
      }
      return xobject;
    }
    // Moves on to the FF of the next segment.
    at += 2 + length;
  }
  // Reached when the bytes run out or a length is invalid before any frame header has been found.
  throw Error("The JPEG has no frame header");
}

}  // namespace corvex::exporting
