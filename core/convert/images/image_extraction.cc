/*
 * Pulls the images the selected pages draw out of a PDF and turns each distinct picture into a PNG
 * or JPEG file. extractImagesFromPdfBytes opens the document once and walks the pages from
 * lenientPageIndexes in order. Each image from collectPageImages ends up as a warning, a counted
 * duplicate by its pixel fingerprint, or a file encoded through encodeImage. packExtractedImages
 * then turns the ImageExtraction into no file, the single file, or a ZIP built by
 * archiveExtractedImages.
 */
#include "core/convert/images/image_extraction.h"

#include <cstdio>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/archive/zip_archive.h"
#include "core/convert/images/page_range.h"
#include "core/image/jpeg_codec.h"
#include "core/image/png_codec.h"
#include "core/render/page_images.h"
#include "core/render/render_document.h"
#include "core/util/ascii_text.h"

namespace corvex::convert {

namespace {

constexpr int EXTRACTED_JPEG_QUALITY = 92;
constexpr const char* FINDING_TEXT = "Finding images in PDF...";

// The result is the byte count, a colon, then the hash in lower-case hex without leading zeros.
// Each byte is XORed in before the multiply, the FNV-1a order. Nine chars hold at most eight hex
// digits and the terminator.
std::string hashOf(std::span<const uint8_t> bytes) {
  uint32_t hash = 2166136261u;
  for (const uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 16777619u;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%x", hash);
  return std::to_string(bytes.size()) + ":" + hex;
}

// True when every fourth byte from index 3, the alpha sample of each RGBA pixel, is 255; an empty
// buffer counts as opaque.
bool opaque(std::span<const uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return false;
  return true;
}

std::vector<uint8_t> encodeAsPng(const render::PageImage& image) {
  image::PngPixels pixels{.width = image.width, .height = image.height, .channels = 4, .samples = {}};
  // A picture with no transparency is stored as RGB, which makes a smaller PNG: 16 RGBA bytes for
  // 4 pixels become 12 RGB bytes.
  if (opaque(image.rgba)) {
    pixels.channels = 3;
    pixels.samples.resize(image.rgba.size() / 4 * 3);
    uint8_t* out = pixels.samples.data();
    for (std::size_t i = 0; i < image.rgba.size(); i += 4, out += 3) {
      out[0] = image.rgba[i];
      out[1] = image.rgba[i + 1];
      out[2] = image.rgba[i + 2];
    }
  } else {
    pixels.samples = image.rgba;
  }
  return image::encodePng(pixels);
}

// Transparent parts are shown on white, as a JPEG has no alpha.
std::optional<std::vector<uint8_t>> encodeAsJpeg(const render::PageImage& image) {
  // When the page image carries JPEG bytes they are returned as they are, with no second
  // compression and no compositing.
  if (!image.jpeg.empty()) return image.jpeg;
  image::Raster raster{.width = image.width, .height = image.height, .components = 3, .samples = {}};
  raster.samples.resize(image.rgba.size() / 4 * 3);
  uint8_t* out = raster.samples.data();
  for (std::size_t i = 0; i < image.rgba.size(); i += 4, out += 3) {
    const unsigned alpha = image.rgba[i + 3];
    // Mixes each channel with white by alpha, rounded. Alpha 255 keeps the value and alpha 0 gives
    // 255. Value 0 at alpha 128 gives (255·127 + 127) / 255 = 127.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((image.rgba[i + c] * alpha + 255 * (255 - alpha) + 127) / 255);
  }
  return image::encodeJpegRaster(raster, EXTRACTED_JPEG_QUALITY);
}

std::optional<std::vector<uint8_t>> encodeImage(const render::PageImage& image, ImageFileFormat format) {
  // The size check keeps the loops that read four bytes per pixel inside rgba: 2 by 3 pixels need
  // exactly 24 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return std::nullopt;
  try {
    if (format == ImageFileFormat::jpeg) return encodeAsJpeg(image);
    return encodeAsPng(image);
  } catch (const Error&) {
    return std::nullopt;
  }
}

const char* extensionOf(ImageFileFormat format) { return format == ImageFileFormat::jpeg ? "jpg" : "png"; }

}  // namespace

std::string pixelFingerprint(int width, int height, std::span<const uint8_t> rgba) {
  return "pixels:" + std::to_string(width) + "x" + std::to_string(height) + ":" + hashOf(rgba);
}

ImageExtraction extractImagesFromPdfBytes(std::span<const uint8_t> pdf, std::string_view pageRange, ImageFileFormat format,
                                          const ConvertProgress& progress) {
  progress.throwIfCancelled();
  const std::unique_ptr<render::RenderDocument> document = render::openRenderDocument(pdf);
  const std::vector<std::size_t> pages = lenientPageIndexes(pageRange, document->pageCount());
  ImageExtraction extraction;
  // The set lives across all pages, so a picture repeated later is kept only where it first
  // appears.
  std::unordered_set<std::string> seen;
  std::size_t done = 0;
  for (const std::size_t pageIndex : pages) {
    progress.throwIfCancelled();
    const int pageNum = static_cast<int>(pageIndex) + 1;
    const std::string onPage = " on page " + std::to_string(pageNum);
    // Counts only this page's kept images, so names stay consecutive: the second kept PNG on page
    // 3 is "_image_p3_2.png".
    int index = 0;
    for (render::PageImage& image : render::collectPageImages(*document, pageIndex)) {
      ++extraction.found;
      if (!image.failure.empty()) {
        ++extraction.skipped;
        extraction.warnings.push_back("Skipped image " + std::to_string(image.occurrence) + onPage + ": " + image.failure);
        continue;
      }
      // insert yields false in second when the fingerprint is already present; duplicates are
      // counted without a warning.
      if (!seen.insert(pixelFingerprint(image.width, image.height, image.rgba)).second) {
        ++extraction.duplicates;
        continue;
      }
      std::optional<std::vector<uint8_t>> bytes = encodeImage(image, format);
      if (!bytes) {
        ++extraction.skipped;
        extraction.warnings.push_back("Skipped an image" + onPage + ": it could not be encoded as " +
                                      std::string(format == ImageFileFormat::jpeg ? "JPG" : "PNG") + ".");
        continue;
      }
      ++index;
      extraction.images.push_back(
          ExtractedImageFile{.pageNum = pageNum,
                             .index = index,
                             .source = image.source,
                             .name = "_image_p" + std::to_string(pageNum) + "_" + std::to_string(index) + "." + extensionOf(format),
                             .bytes = std::move(*bytes)});
    }
    ++done;
    // Reported once per selected page, pages without images included, so done reaches
    // pages.size().
    if (progress.pageDone) progress.pageDone(done, pages.size(), FINDING_TEXT);
  }
  return extraction;
}

std::vector<uint8_t> archiveExtractedImages(const ImageExtraction& extraction, std::string_view baseName) {
  const std::string base = util::documentBaseName(baseName);
  std::vector<archive::ArchiveEntry> entries;
  entries.reserve(extraction.images.size());
  for (const ExtractedImageFile& image : extraction.images)
    entries.push_back({.name = base + image.name, .bytes = image.bytes, .compression = archive::ZipCompression::deflate});
  return archive::zipArchive(entries);
}

ImageFilesOutput packExtractedImages(const ImageExtraction& extraction, std::string_view baseName) {
  const std::string base = util::documentBaseName(baseName);
  ImageFilesOutput output;
  // With nothing kept, file and name stay empty and only kind tells the caller.
  if (extraction.images.empty()) {
    output.kind = "none";
    return output;
  }
  if (extraction.images.size() == 1) {
    const ExtractedImageFile& only = extraction.images.front();
    output.file = only.bytes;
    output.name = base + only.name;
    // The kind is the text after the last dot: "_image_p2_1.jpg" gives "jpg".
    output.kind = only.name.substr(only.name.rfind('.') + 1);
    return output;
  }
  output.file = archiveExtractedImages(extraction, baseName);
  output.name = base + "_images.zip";
  output.kind = "zip";
  return output;
}

}  // namespace corvex::convert
