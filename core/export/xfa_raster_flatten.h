#pragma once

// The last part of flattening an XFA form: the editor renders every page of the saved export with
// its XFA form (PDF.js) at twice its size, and the core assembles the pictures into a new
// document, one picture filling each page, with the source's document information. The result
// has no text, fields or annotations.

#include <cstdint>
#include <span>
#include <vector>

namespace corvex::exporting {

struct RasterPage {
  double width = 0;  // page size in points
  double height = 0;
  std::span<const uint8_t> png{};  // the rendered page
};

// Throws corvex::Error "XFA flatten requires PDF bytes." without source bytes, and the reason
// when a picture cannot be decoded or no page is given.
std::vector<uint8_t> assembleRasterPages(std::span<const uint8_t> source, const std::vector<RasterPage>& pages);

}  // namespace corvex::exporting
