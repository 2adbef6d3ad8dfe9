#pragma once

// Objects one export shares between its pages: the binary inputs of the request (envelope blobs),
// images already embedded (the same bytes are written once however often they are placed), the
// standard Helvetica font dictionary and the recognised-text layer's glyph-less font.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/export/element_records.h"

namespace corvex::exporting {

class ExportResources {
 public:
  ExportResources(QPDF& pdf, std::span<const std::span<const uint8_t>> blobs) : pdf_(&pdf), blobs_(blobs) {}

  QPDF& pdf() { return *pdf_; }

  // The bytes of a picture: its data URL's Base64 payload, or the blob it names. Throws
  // corvex::Error when neither is readable.
  std::vector<uint8_t> imageBytes(const ImageData& data) const;

  // The image XObject for these bytes in this format, embedding them on first use. Throws
  // corvex::Error when the bytes are not an image of the format.
  QPDFObjectHandle image(std::span<const uint8_t> bytes, ImageFormat format);

  // The standard Helvetica of this document (created on first use).
  QPDFObjectHandle helvetica();
  // The glyph-less font of the recognised-text layer (created on first use).
  QPDFObjectHandle glyphlessFont();

 private:
  struct EmbeddedImage {
    std::vector<uint8_t> bytes;
    ImageFormat format;
    QPDFObjectHandle object;
  };

  QPDF* pdf_;
  std::span<const std::span<const uint8_t>> blobs_;
  std::unordered_map<std::size_t, std::vector<EmbeddedImage>> images_{};
  std::optional<QPDFObjectHandle> helvetica_{};
  std::optional<QPDFObjectHandle> glyphlessFont_{};
};

}  // namespace corvex::exporting
