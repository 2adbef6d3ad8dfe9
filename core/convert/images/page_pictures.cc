#include "core/convert/images/page_pictures.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/archive/zip_archive.h"
#include "core/convert/images/page_range.h"
#include "core/image/jpeg_codec.h"
#include "core/image/png_codec.h"
#include "core/render/page_raster.h"
#include "core/render/render_document.h"
#include "core/util/ascii_text.h"

namespace corvex::convert {

namespace {

// What the workers share: the next page to take, the finished pictures, the first failure.
struct RenderRun {
  std::span<const uint8_t> pdf;
  const PagePicturesRequest& request;
  const ConvertProgress& progress;
  const std::vector<std::size_t>& pages;
  std::vector<std::vector<uint8_t>> pictures;  // in page order
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock{};  // guards the progress calls, `done` and `failure`
  std::size_t done = 0;
  std::exception_ptr failure{};
};

std::vector<uint8_t> encodePicture(render::RgbRaster raster, const PagePicturesRequest& request) {
  if (request.format == ImageFileFormat::png)
    return image::encodePng({.width = raster.width, .height = raster.height, .channels = 3, .samples = std::move(raster.rgb)});
  std::optional<std::vector<uint8_t>> jpeg = image::encodeJpegRaster(
      {.width = raster.width, .height = raster.height, .components = 3, .samples = std::move(raster.rgb)}, request.quality);
  if (!jpeg) throw Error("JPEG encoding failed");
  return std::move(*jpeg);
}

bool cancelled(RenderRun& run) {
  if (run.stop) return true;
  const std::lock_guard guard(run.lock);
  return run.progress.cancelled && run.progress.cancelled();
}

void work(RenderRun& run) {
  try {
    const std::unique_ptr<render::RenderDocument> document = render::openRenderDocument(run.pdf);
    const double dpi = static_cast<double>(run.request.dpi);
    for (std::size_t at = run.next++; at < run.pages.size(); at = run.next++) {
      if (cancelled(run)) {
        run.stop = true;
        return;
      }
      // The raster lives only until its picture is encoded.
      run.pictures[at] = encodePicture(render::renderPageRaster(*document, run.pages[at], dpi), run.request);
      const std::lock_guard guard(run.lock);
      ++run.done;
      if (run.progress.pageDone)
        run.progress.pageDone(run.done, run.pages.size(),
                              "Rendering page " + std::to_string(run.done) + " of " + std::to_string(run.pages.size()) + "...");
    }
  } catch (...) {
    const std::lock_guard guard(run.lock);
    if (!run.failure) run.failure = std::current_exception();
    run.stop = true;
  }
}

}  // namespace

std::vector<PagePictureFile> renderPagePictureFiles(std::span<const uint8_t> pdf, const PagePicturesRequest& request,
                                                    std::string_view baseName, const ConvertProgress& progress) {
  if (request.dpi < 1 || request.dpi > 600) throw Error("The resolution must be between 1 and 600 dots per inch.");
  if (request.quality < 1 || request.quality > 100) throw Error("The JPEG quality must be between 1 and 100.");
  progress.throwIfCancelled();
  std::vector<std::size_t> pages;
  {
    const std::unique_ptr<render::RenderDocument> document = render::openRenderDocument(pdf);
    pages = lenientPageIndexes(request.pages, document->pageCount());
  }
  if (pages.empty()) throw Error("The document has no pages.");

  RenderRun run{.pdf = pdf, .request = request, .progress = progress, .pages = pages, .pictures = {}};
  run.pictures.resize(pages.size());
  const std::size_t workers = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(request.threads, 1)), 1, pages.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back([&run] { work(run); });
    work(run);
  }
  if (run.failure) std::rethrow_exception(run.failure);
  progress.throwIfCancelled();
  if (run.stop) throw Error(CANCELLED_MESSAGE);

  const std::string base = util::documentBaseName(baseName);
  const std::string extension = request.format == ImageFileFormat::png ? ".png" : ".jpg";
  std::vector<PagePictureFile> files;
  files.reserve(pages.size());
  for (std::size_t at = 0; at < pages.size(); ++at) {
    const int pageNum = static_cast<int>(pages[at]) + 1;
    files.push_back({.pageNum = pageNum, .name = base + "_p" + std::to_string(pageNum) + extension, .bytes = std::move(run.pictures[at])});
  }
  return files;
}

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
  output.name = util::documentBaseName(baseName) + "_" + extension + ".zip";
  output.kind = "zip";
  return output;
}

}  // namespace corvex::convert
