#pragma once

// What the Word export reads from the PDF: per page the text pieces and images through the
// rendering library, and the marking annotations (links, highlights, underlines, strike-outs)
// through the object model.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/convert/docx/docx_model.h"
#include "core/render/render_document.h"

namespace corvex::convert::docx {

struct PageSource {
  double pageHeight = 0;  // at scale 1 in the page's own rotation: what y is measured down from
  std::vector<TextItem> items;
  std::vector<ImageItem> images;
  std::vector<std::string> warnings;
};

// Text pieces (blank ones dropped) and images of page `pageIndex` (0-based). An image that cannot
// be decoded or encoded is left out with the warning "Error processing image: …". Throws
// corvex::Error when the page cannot be read.
PageSource readPageSource(render::RenderDocument& document, std::size_t pageIndex);

// The Link, Highlight, Underline and StrikeOut annotations of the first pageHeights.size() pages,
// rectangles measured from the top of pages that high. A page (or the whole document) whose
// annotations cannot be read gives none and the warning "Error extracting annotations: …".
std::vector<AnnotationItem> readMarkingAnnotations(std::span<const uint8_t> pdf, std::span<const double> pageHeights,
                                                   std::vector<std::string>& warnings);

}  // namespace corvex::convert::docx
