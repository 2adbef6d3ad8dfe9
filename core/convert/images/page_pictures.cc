/*
 * Renders each selected page to an RGB raster at the requested resolution and encodes it as a PNG
 * or JPEG file. renderPagePictureFiles checks the request, opens the document and spreads the
 * pages over runPageWorkers. Each worker writes only its own slot of a page-ordered vector, and
 * the files are named afterwards. renderPagePictures returns a single file as is, or packs several
 * into a ZIP through archivePagePictures.
 */
#include "core/convert/images/page_pictures.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "core/archive/zip_archive.h"
#include "core/convert/images/page_range.h"
#include "core/image/jpeg_codec.h"
#include "core/image/png_codec.h"
#include "core/render/page_raster.h"
#include "core/render/page_workers.h"
#include "core/render/render_document.h"
#include "core/util/ascii_text.h"

namespace corvex::convert {

namespace {

// Takes the raster by value so its samples move into the encoder. A JPEG encoder that yields
// nothing becomes an Error.
std::vector<uint8_t> encodePicture(render::RgbRaster raster, const PagePicturesRequest& request) {
  if (request.format == ImageFileFormat::png)
    return image::encodePng({.width = raster.width, .height = raster.height, .channels = 3, .samples = std::move(raster.rgb)});
  std::optional<std::vector<uint8_t>> jpeg = image::encodeJpegRaster(
      {.width = raster.width, .height = raster.height, .components = 3, .samples = std::move(raster.rgb)}, request.quality);
  if (!jpeg) throw Error("JPEG encoding failed");
  return std::move(*jpeg);
}

}  // namespace

std::vector<PagePictureFile> renderPagePictureFiles(std::span<const uint8_t> pdf, const PagePicturesRequest& request,
                                                    std::string_view baseName, const ConvertProgress& progress) {
  // The request is checked before the document is opened, so a bad value fails without rendering
  // anything.
  if (request.dpi < 1 || request.dpi > 600) throw Error("The resolution must be between 1 and 600 dots per inch.");
  if (request.quality < 1 || request.quality > 100) throw Error("The JPEG quality must be between 1 and 100.");
  progress.throwIfCancelled();
  const std::unique_ptr<render::RenderDocument> document = render::openRenderDocument(pdf);
  const std::vector<std::size_t> pages = lenientPageIndexes(request.pages, document->pageCount());
  // lenientPageIndexes falls back to every page, so this is reached only for a document with zero
  // pages.
  if (pages.empty()) throw Error("The document has no pages.");

  // Presized so each worker writes only pictures[slot], and the output keeps page order whatever
  // order pages finish in.
  std::vector<std::vector<uint8_t>> pictures(pages.size());  // in page order
  const double dpi = static_cast<double>(request.dpi);
  // A threads value of 0 or below still runs one worker.
  render::runPageWorkers(pdf, *document, pages.size(),
                         {.threads = static_cast<std::size_t>(std::max(request.threads, 1)),
                          .stopRequested = progress.cancelled,
                          .slotDone =
                              [&](std::size_t done) {
                                // done counts finished pages and is not a page number: the third
                                // page to finish reports "Rendering page 3 of 10..." whichever
                                // page it was.
                                if (progress.pageDone)
                                  progress.pageDone(
                                      done, pages.size(),
                                      "Rendering page " + std::to_string(done) + " of " + std::to_string(pages.size()) + "...");
                              }},
                         [&](render::RenderDocument& own, std::size_t slot, std::size_t) {
                           // The raster lives only until its picture is encoded.
                           pictures[slot] = encodePicture(render::renderPageRaster(own, pages[slot], dpi), request);
                         });
  // Asked again after the workers return, so a late cancellation still throws before any file is
  // built.
  progress.throwIfCancelled();

  const std::string base = util::documentBaseName(baseName);
  const std::string extension = request.format == ImageFileFormat::png ? ".png" : ".jpg";
  std::vector<PagePictureFile> files;
  files.reserve(pages.size());
  for (std::size_t at = 0; at < pages.size(); ++at) {
    // Names use the 1-based page number: base "report" and index 4 give "report_p5.jpg".
    const int pageNum = static_cast<int>(pages[at]) + 1;
    files.push_back({.pageNum = pageNum, .name = base + "_p" + std::to_string(pageNum) + extension, .bytes = std::move(pictures[at])});
  }
  return files;
}

// Takes the files by value so names and bytes move into the entries; STORE keeps the already
// compressed pictures as they are.
std::vector<uint8_t> archivePagePictures(std::vector<PagePictureFile> pictures) {
  std::vector<archive::ArchiveEntry> entries;
  entries.reserve(pictures.size());
  for (PagePictureFile& picture : pictures)
    entries.push_back({.name = std::move(picture.name), .bytes = std::move(picture.bytes), .compression = archive::ZipCompression::store});
  return archive::zipArchive(entries);
}

PagePicturesOutput renderPagePictures(std::span<const uint8_t> pdf, const PagePicturesRequest& request, std::string_view baseName,
                                      const ConvertProgress& progress) {
  std::vector<PagePictureFile> pictures = renderPagePictureFiles(pdf, request, baseName, progress);
  const std::string extension = request.format == ImageFileFormat::png ? "png" : "jpg";
  PagePicturesOutput output;
  output.pageCount = static_cast<int>(pictures.size());
  if (pictures.size() == 1) {
    output.file = std::move(pictures.front().bytes);
    output.name = std::move(pictures.front().name);
    output.kind = extension;
    return output;
  }
  output.file = archivePagePictures(std::move(pictures));
  // The archive name carries the format: "report_jpg.zip" or "report_png.zip".
  output.name = util::documentBaseName(baseName) + "_" + extension + ".zip";
  output.kind = "zip";
  return output;
}

}  // namespace corvex::convert
