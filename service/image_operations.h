#pragma once

// The image operations of the core service: `extract-images` saves the images the pages draw,
// `render-pages` the pages as pictures ("PDF to JPG").

#include <nlohmann/json.hpp>

#include "core/convert/images/page_pictures.h"
#include "service/operations.h"

namespace corvex::service {

// `extract-images`: {pdf: {"$blob": i}, pages? ("all"), format? "png"|"jpg", baseName?} →
// {file?: {"$blob": 0} (absent when nothing was kept), name, kind: "png"|"jpg"|"zip"|"none",
// found, kept, skipped, duplicates, warnings}.
struct ExtractImagesArgs {
  nlohmann::json pdf;
  std::string pages = "all";
  convert::ImageFileFormat format = convert::ImageFileFormat::png;
  std::string baseName;
};
void from_json(const nlohmann::json& json, ExtractImagesArgs& args);
Envelope runExtractImages(const ExtractImagesArgs& args, const EnvelopeView& request, JobControl& job);

// `render-pages`: {pdf: {"$blob": i}, pages?, dpi? (1..600, 150), format? "jpg"|"png", baseName?}
// → {file: {"$blob": 0}, name, kind: "jpg"|"png"|"zip", pageCount}; progress per page, cancellable.
struct RenderPagesArgs {
  nlohmann::json pdf;
  convert::PagePicturesRequest request;
  std::string baseName;
};
void from_json(const nlohmann::json& json, RenderPagesArgs& args);
Envelope runRenderPages(const RenderPagesArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
