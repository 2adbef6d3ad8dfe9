/*
 * Serves the shared inputs of one export. Picture bytes come either from a request blob named by
 * index or from a Base64 data URL. Image XObjects are cached under a hash of their bytes, so
 * identical pictures are embedded once. The Helvetica and glyph-less font objects are created the
 * first time they are asked for and then returned from the cache.
 */
#include "core/export/export_resources.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "core/export/image_embedding.h"
#include "core/export/standard_font.h"
#include "core/ocr/text_layer.h"
#include "core/util/base64.h"
#include "core/util/error.h"

namespace corvex::exporting {

std::vector<uint8_t> ExportResources::imageBytes(const ImageData& data) const {
  // A blob index takes precedence over the data URL. An index at or beyond the number of blobs
  // carried throws instead of reading out of range.
  if (data.blob) {
    if (*data.blob >= blobs_.size())
      throw Error("The image names blob " + std::to_string(*data.blob) + ", which the request does not carry");
    const auto blob = blobs_[*data.blob];
    return {blob.begin(), blob.end()};
  }
  const std::string_view url = data.dataUrl;
  const auto comma = url.find(',');
  // Only a Base64 data URL is accepted: it must start with "data:", contain a comma, and carry
  // ";base64" in the header before that first comma. Only the text after the comma is decoded.
  if (!url.starts_with("data:") || comma == std::string_view::npos || url.substr(0, comma).find(";base64") == std::string_view::npos)
    throw Error("The image data is not a Base64 data URL");
  return util::decodeBase64(url.substr(comma + 1));
}

QPDFObjectHandle ExportResources::image(std::span<const uint8_t> bytes, ImageFormat format) {
  // The hash only selects a bucket. Entries are compared byte for byte and by format, so a
  // collision, or the same bytes under another format, embeds a new object.
  const auto key = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  auto& candidates = images_[key];
  for (const auto& known : candidates)
    if (known.format == format && std::ranges::equal(known.bytes, bytes)) return known.object;
  auto object = format == ImageFormat::Jpeg ? embedJpeg(*pdf_, bytes) : embedPng(*pdf_, bytes);
  candidates.push_back({.bytes = {bytes.begin(), bytes.end()}, .format = format, .object = object});
  return object;
}

QPDFObjectHandle ExportResources::helvetica() {
  if (!helvetica_) helvetica_ = newStandardHelvetica(*pdf_);
  return *helvetica_;
}

QPDFObjectHandle ExportResources::glyphlessFont() {
  if (!glyphlessFont_) glyphlessFont_ = ocr::makeGlyphlessFont(*pdf_);
  return *glyphlessFont_;
}

}  // namespace corvex::exporting
