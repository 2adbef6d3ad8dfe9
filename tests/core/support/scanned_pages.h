#pragma once

// Scanned pages of known text, made in code: the lines are drawn by the export as text boxes in
// the font list's fonts (so any script is drawn in a font that has it), the page is rendered by
// MuPDF, and the raster is written back as an image-only PDF page, as a scanner would.

#include <cstdint>
#include <string>
#include <vector>

#include "core/render/render_document.h"

namespace corvex::testing {

struct ScannedLine {
  std::string text{};    // UTF-8, any script the font list covers
  double x = 72;         // left edge of the text, points from the page's left
  double y = 100;        // top of the line (1.2 × fontSize tall, as the editor lays it out), points from the page's top
  double fontSize = 14;  // points
};

struct ScannedPageSpec {
  std::vector<ScannedLine> lines{};
  double width = 612, height = 792;  // points
  int rotate = 0;                    // the image page's own /Rotate
};

// A text PDF of the pages (one page each), as the export draws text boxes.
std::vector<uint8_t> textPdf(const std::vector<ScannedPageSpec>& pages);

// The pages rendered at `dpi` (gray or colour as rendered, opaque).
render::RgbaRaster renderedPage(const std::vector<uint8_t>& pdf, std::size_t pageIndex, double dpi);

// An image-only PDF: each page of `pages` rendered at `dpi` and written as one image filling a page
// of the same size (Flate-compressed gray), no text at all; a page's `rotate` is set on the image page.
std::vector<uint8_t> scannedPdf(const std::vector<ScannedPageSpec>& pages, double dpi = 300);

// The same image encoded as PNG (for the recognition command, which receives encoded images).
std::vector<uint8_t> pngOf(const render::RgbaRaster& raster);

}  // namespace corvex::testing
