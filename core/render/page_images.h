#pragma once

// The images a page draws, as the rendering library decodes them: image XObjects (also inside
// form XObjects and patterns) and inline images, in drawing order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/render/render_document.h"

namespace corvex::render {

struct PageImage {
  int occurrence = 0;    // 1-based among the page's image drawings
  std::string source;    // "xobject" or "inline"
  int objectNumber = 0;  // the image XObject's object number; 0 for inline images
  // The CTM of the drawing, as in PDF: the image's unit square → PDF user space (unrotated page,
  // y up), the image's first row along the top edge (y = 1) of the square.
  std::array<double, 6> transform{};
  int width = 0;  // pixels
  int height = 0;
  std::vector<uint8_t> rgba;  // decoded, in sRGB, alpha from a soft mask or mask (255 without)
  std::vector<uint8_t> jpeg;  // the stored JPEG data when they show the image as they are (plain
                              // grey or RGB DCT, no mask, no Decode array); empty otherwise
  std::string failure;        // why the image could not be decoded; `rgba` is empty then
};

struct PageImageOptions {
  bool decode = true;  // false: only occurrences, placement and object numbers (no pixels)
};

// Throws corvex::Error when the page cannot be read; an image that cannot be decoded is returned
// with `failure` set.
std::vector<PageImage> collectPageImages(RenderDocument& document, std::size_t pageIndex, const PageImageOptions& options = {});

}  // namespace corvex::render
