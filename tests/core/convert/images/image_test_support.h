#pragma once

// Image XObjects built with qpdf, and the pictures the conversions write read back with libpng
// and the JPEG codec, for probing pixels.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvex::testing {

// An image XObject holding `samples` as they are (no filter unless `extraEntries` names one),
// e.g. imageXObject(qpdf, 2, 1, "/DeviceRGB", 8, {255, 0, 0, 0, 0, 255}).
QPDFObjectHandle imageXObject(QPDF& qpdf, int width, int height, const std::string& colorSpace, int bitsPerComponent,
                              const std::vector<uint8_t>& samples, const std::string& extraEntries = "");

// Resources naming XObjects: {{"/Im1", image}, ...}.
QPDFObjectHandle xobjectResources(const std::vector<std::pair<std::string, QPDFObjectHandle>>& xobjects);

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 3 RGB, 4 RGBA (PNG with alpha)
  std::vector<uint8_t> samples;

  // R, G, B, A at a pixel (grey repeated; A = 255 without alpha).
  std::array<int, 4> at(int x, int y) const;
};

// Decodes a PNG (libpng) or a JPEG (the JPEG codec); throws std::runtime_error for anything else.
Picture decodePicture(std::span<const uint8_t> bytes);

// Whether each of R, G, B, A lies within `tolerance` of `expected`.
bool near(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance);

}  // namespace corvex::testing
