#pragma once

// Pages made from pictures: a PNG or JPEG fills a page whose long edge is 792 points, shown the
// way a photograph's orientation tag says it is meant to be seen.

#include <qpdf/QPDF.hh>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/image/jpeg_codec.h"

namespace corvex::pages {

inline constexpr double IMAGE_IMPORT_PAGE_LONG_EDGE_POINTS = 792;

// 8-bit samples, row-major, `components` (1 grey, 3 RGB) per pixel.
using Raster = image::Raster;

// The Exif orientation (1-8) stored in a JPEG's APP1 segment; 1 when there is none or it is damaged.
int jpegOrientation(std::span<const uint8_t> jpeg);

// Turns and mirrors pixels stored with Exif orientation `orientation` so they read upright.
Raster orientUpright(const Raster& stored, int orientation);

// Decodes a JPEG to grey or RGB samples; throws corvex::Error "Unable to decode image: <name>".
Raster decodeJpeg(std::span<const uint8_t> jpeg, const std::string& name);
std::vector<uint8_t> encodeJpeg(const Raster& raster, int quality);

// Appends a page showing the picture (PNG or JPEG, told by its bytes) over the whole page.
// Throws corvex::Error "Unable to decode image: <name>" for bytes that are neither.
void addImagePage(QPDF& pdf, std::span<const uint8_t> image, const std::string& name);

}  // namespace corvex::pages
