/*
 * Reads and runs extract-images and render-pages. Both resolve the PDF blob, parse pages and
 * format with the same helpers, and pass conversionProgress(job) so progress and cancellation
 * follow the job. Extraction collects the images the pages draw and packs the kept ones into one
 * output file. Rendering returns the pages as picture output.
 */
#include "service/image_operations.h"

#include "core/convert/images/image_extraction.h"
#include "service/argument_fields.h"
#include "service/conversion_progress.h"

namespace corvex::service {

namespace {

std::string pagesField(const nlohmann::json& json, const std::string& op) {
  const std::string pages = textField(json, op, "pages", false);
  // An absent or empty pages value means "all".
  return pages.empty() ? "all" : pages;
}

convert::ImageFileFormat formatField(const nlohmann::json& json, const std::string& op, convert::ImageFileFormat fallback) {
  const std::string format = textField(json, op, "format", false);
  // The fallback differs by operation: png for extraction, jpeg for rendering.
  if (format.empty()) return fallback;
  if (format == "png") return convert::ImageFileFormat::png;
  if (format == "jpg" || format == "jpeg") return convert::ImageFileFormat::jpeg;
  // The comparison is case-sensitive, so "PNG" or "gif" is refused.
  refuseArguments(op, "format must be \"png\" or \"jpg\"");
}

}  // namespace

void from_json(const nlohmann::json& json, ExtractImagesArgs& args) {
  const std::string op = "extract-images";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  args.pages = pagesField(json, op);
  args.format = formatField(json, op, convert::ImageFileFormat::png);
  args.baseName = textField(json, op, "baseName", false);
}

Envelope runExtractImages(const ExtractImagesArgs& args, const EnvelopeView& request, JobControl& job) {
  job.report(0, "Finding images in PDF...");
  const convert::ImageExtraction extraction =
      convert::extractImagesFromPdfBytes(request.blob(args.pdf), args.pages, args.format, conversionProgress(job));
  convert::ImageFilesOutput output = convert::packExtractedImages(extraction, args.baseName);
  Envelope reply;
  // Kind "none" adds no blob, so file is absent; otherwise file is blob 0.
  if (output.kind != "none") reply.header["file"] = reply.addBlob(std::move(output.file));
  reply.header["name"] = output.name;
  reply.header["kind"] = output.kind;
  reply.header["found"] = extraction.found;
  // kept counts the extracted images, not the entries in the packed file.
  reply.header["kept"] = extraction.images.size();
  reply.header["skipped"] = extraction.skipped;
  reply.header["duplicates"] = extraction.duplicates;
  reply.header["warnings"] = extraction.warnings;
  return reply;
}

void from_json(const nlohmann::json& json, RenderPagesArgs& args) {
  const std::string op = "render-pages";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  args.request.pages = pagesField(json, op);
  // A null dpi is treated as absent, which leaves the request's own default.
  if (json.contains("dpi") && !json.at("dpi").is_null()) {
    args.request.dpi = wholeNumberField(json, op, "dpi");
    // For example, 0 or 601 is refused.
    if (args.request.dpi < 1 || args.request.dpi > 600) refuseArguments(op, "dpi must be between 1 and 600");
  }
  args.request.format = formatField(json, op, convert::ImageFileFormat::jpeg);
  args.baseName = textField(json, op, "baseName", false);
}

Envelope runRenderPages(const RenderPagesArgs& args, const EnvelopeView& request, JobControl& job) {
  job.report(0, "Preparing pages...");
  convert::PagePicturesOutput output =
      convert::renderPagePictures(request.blob(args.pdf), args.request, args.baseName, conversionProgress(job));
  Envelope reply;
  reply.header["file"] = reply.addBlob(std::move(output.file));
  reply.header["name"] = output.name;
  reply.header["kind"] = output.kind;
  reply.header["pageCount"] = output.pageCount;
  return reply;
}

}  // namespace corvex::service
