#pragma once

// "PDF to JPG": every selected page as a picture file, one file or a ZIP archive of them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert/images/image_extraction.h"
#include "core/convert/progress.h"

namespace corvex::convert {

struct PagePicturesRequest {
  std::string pages = "all";  // the lenient page-range rule (page_range.h)
  int dpi = 150;              // 1..600
  ImageFileFormat format = ImageFileFormat::jpeg;
  int quality = 90;  // JPEG quality 1..100
  int threads = 2;   // pages are shared among this many workers, each with its own opened document
};

struct PagePicturesOutput {
  std::vector<uint8_t> file;
  std::string name;  // base + "_p" + page + ".jpg" (".png"), or base + "_jpg.zip" ("_png.zip")
  std::string kind;  // "jpg", "png" or "zip"
  int pageCount = 0;
};

struct PagePictureFile {
  int pageNum = 0;   // 1-based
  std::string name;  // base + "_p" + page + ".jpg" (".png")
  std::vector<uint8_t> bytes;
};

// The picture of each selected page, in page order. Progress "Rendering page n of total..." as
// pages finish. Throws corvex::Error when the bytes do not open, a value is out of range, a page
// fails, or the run is cancelled.
std::vector<PagePictureFile> renderPagePictureFiles(std::span<const uint8_t> pdf, const PagePicturesRequest& request,
                                                    std::string_view baseName, const ConvertProgress& progress = {});

// The pictures in a ZIP archive, STORED (pictures do not compress).
std::vector<uint8_t> archivePagePictures(std::vector<PagePictureFile> pictures);

// One page → its picture; several → base + "_jpg.zip" ("_png.zip") made by archivePagePictures.
PagePicturesOutput renderPagePictures(std::span<const uint8_t> pdf, const PagePicturesRequest& request, std::string_view baseName,
                                      const ConvertProgress& progress = {});

}  // namespace corvex::convert
