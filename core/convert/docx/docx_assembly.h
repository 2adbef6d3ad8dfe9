#pragma once

// The Word document's paragraphs in reading order: text paragraphs and list items with their runs,
// pictures between them at their place on the page, a page break where each page begins.

#include <string>
#include <vector>

#include "core/convert/docx/docx_layout.h"
#include "core/convert/docx/docx_model.h"
#include "core/convert/docx/ooxml_writer.h"

namespace corvex::convert::docx {

// The largest picture width in pixels (the text width of a Letter page at 96 pixels per inch).
inline constexpr int LARGEST_IMAGE_WIDTH = 624;

struct PixelSize {
  int width = 0;
  int height = 0;
};

// Points at 96 pixels per inch, rounded; wider than LARGEST_IMAGE_WIDTH is scaled down to it,
// keeping the ratio of the rounded sizes.
PixelSize imagePixelSize(double widthPoints, double heightPoints);

struct AssembledDocument {
  std::vector<DocxParagraph> paragraphs;
  int images = 0;  // pictures placed
};

// Orders paragraphs (at their first item) and images by page, then from the top, then from the
// left; every page after the first begins with a page break. Images whose size rounds to nothing
// are left out with the warning "Failed to add image to DOCX".
AssembledDocument assembleDocument(const std::vector<ParagraphBlock>& paragraphs, std::vector<ImageItem> images, int pageCount,
                                   std::vector<std::string>& warnings);

}  // namespace corvex::convert::docx
