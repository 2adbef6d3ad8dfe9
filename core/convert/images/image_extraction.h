#pragma once

// "Extract Images": every image the selected pages draw (image XObjects and inline images),
// decoded by the rendering library, each picture once, as PNG or JPEG files.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert/progress.h"

namespace corvex::convert {

enum class ImageFileFormat { png, jpeg };

struct ExtractedImageFile {
  int pageNum = 0;     // 1-based
  int index = 0;       // 1-based among the images kept on that page
  std::string source;  // "xobject" or "inline"
  std::string name;    // file name without the document's base: "_image_p" page "_" index "." extension
  std::vector<uint8_t> bytes;
};

struct ImageExtraction {
  std::vector<ExtractedImageFile> images;
  std::vector<std::string> warnings;
  int found = 0;       // image drawings on the selected pages
  int skipped = 0;     // could not be decoded or encoded
  int duplicates = 0;  // the same picture as one kept before
};

// The pages chosen by `pageRange` (the lenient rule of page_range.h) in ascending order. Throws
// corvex::Error when the bytes do not open as a PDF or the run is cancelled; an image that fails
// becomes a warning.
ImageExtraction extractImagesFromPdfBytes(std::span<const uint8_t> pdf, std::string_view pageRange, ImageFileFormat format,
                                          const ConvertProgress& progress = {});

// The fingerprint that tells two pictures apart: "pixels:" + width + "x" + height + ":" + the
// hash of the RGBA samples, the hash being their length, ":" and their 32-bit FNV-1a hash in
// lower-case hexadecimal.
std::string pixelFingerprint(int width, int height, std::span<const uint8_t> rgba);

struct ImageFilesOutput {
  std::vector<uint8_t> file;
  std::string name;
  std::string kind;  // "png", "jpg", "zip" or "none" (nothing kept: no file)
};

// The kept images in a ZIP archive (DEFLATE), each named base + its name; the base is the
// document's file name without ".pdf" (util::documentBaseName).
std::vector<uint8_t> archiveExtractedImages(const ImageExtraction& extraction, std::string_view baseName);

// One kept image → that file, named base + its name; several → base + "_images.zip" made by
// archiveExtractedImages.
ImageFilesOutput packExtractedImages(const ImageExtraction& extraction, std::string_view baseName);

}  // namespace corvex::convert
