/*
 * Builds qpdf image XObjects and XObject resource dictionaries for test pages, and decodes
 * rendered JPEG or PNG output back into raw samples so tests can probe pixels. imageXObject stores
 * the samples unchanged as stream data, then merges a parsed dictionary into the stream.
 * decodePicture tries the JPEG codec first and otherwise libpng's simplified reader, which yields
 * a Picture. Picture::at expands any channel count to RGBA, and near compares those four values
 * within a tolerance.
 */
#include "tests/core/convert/images/image_test_support.h"

#include <png.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "core/image/jpeg_codec.h"

namespace corvex::testing {

QPDFObjectHandle imageXObject(QPDF& qpdf, int width, int height, const std::string& colorSpace, int bitsPerComponent,
                              const std::vector<uint8_t>& samples, const std::string& extraEntries) {
  QPDFObjectHandle stream = qpdf.newStream(std::string(samples.begin(), samples.end()));
  // The dictionary is assembled as PDF text and parsed, so extraEntries must itself be valid
  // dictionary syntax. An empty colorSpace leaves /ColorSpace out altogether.
  const std::string dictionary = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                 std::to_string(height) + (colorSpace.empty() ? std::string() : " /ColorSpace " + colorSpace) +
                                 " /BitsPerComponent " + std::to_string(bitsPerComponent) + " " + extraEntries + " >>";
  QPDFObjectHandle entries = QPDFObjectHandle::parse(dictionary);
  // Copying key by key keeps whatever the stream dictionary already holds; a key in the parsed
  // text replaces an existing value of the same name.
  for (const std::string& key : entries.getKeys()) stream.getDict().replaceKey(key, entries.getKey(key));
  return stream;
}

QPDFObjectHandle xobjectResources(const std::vector<std::pair<std::string, QPDFObjectHandle>>& xobjects) {
  QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
  for (const auto& [name, object] : xobjects) names.replaceKey(name, object);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", names);
  return resources;
}

std::array<int, 4> Picture::at(int x, int y) const {
  // A coordinate outside the picture throws, so the test fails loudly instead of reading past
  // samples.
  if (x < 0 || y < 0 || x >= width || y >= height) throw std::out_of_range("pixel outside the picture");
  // Samples are row-major and interleaved: in a 4-wide RGB picture, pixel (1, 2) starts at byte
  // (2*4+1)*3 = 27.
  const uint8_t* pixel =
      samples.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * static_cast<size_t>(channels);
  // Grey is repeated into R, G and B. With two channels the second byte is alpha; otherwise alpha
  // is 255.
  if (channels == 1) return {pixel[0], pixel[0], pixel[0], 255};
  if (channels == 2) return {pixel[0], pixel[0], pixel[0], pixel[1]};
  return {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : 255};
}

Picture decodePicture(std::span<const uint8_t> bytes) {
  // Anything that is not a JPEG falls through to libpng, whose refusal is reported as "not a PNG".
  if (image::isJpeg(bytes)) {
    std::optional<image::Raster> raster = image::decodeJpegRaster(bytes);
    if (!raster) throw std::runtime_error("the JPEG does not decode");
    return Picture{raster->width, raster->height, raster->components, std::move(raster->samples)};
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) throw std::runtime_error("not a PNG");
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Setting the format before finishing the read makes libpng convert any PNG to 8-bit RGB or
  // RGBA, so PNG pictures always have 3 or 4 channels.
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), alpha ? 4 : 3, {}};
  picture.samples.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, matching the buffer size computed from the
  // chosen format.
  if (!png_image_finish_read(&image, nullptr, picture.samples.data(), 0, nullptr)) throw std::runtime_error("the PNG does not decode");
  return picture;
}

bool near(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(actual[i] - expected[i]) > tolerance) return false;
  return true;
}

}  // namespace corvex::testing
