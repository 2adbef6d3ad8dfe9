#pragma once

// Exports rendered back by MuPDF, so drawing tests check what a reader shows. Each output page is
// rendered as displayed (with its /Rotate), so a display-frame point (d, e) in base units of an
// undistorted page is the raster pixel (d, e) × 3/4 × scale whatever the page's rotation.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/export/export_document.h"
#include "core/export/export_request.h"
#include "core/render/render_document.h"

namespace corvex::exporting::probe {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb WHITE{255, 255, 255};

// Within `tolerance` per channel (antialiasing, colour conversion).
bool near(Rgb a, Rgb b, int tolerance = 24);
std::string describe(Rgb colour);

struct Rendered {
  ExportResult result;
  std::vector<render::RgbaRaster> pages{};
  double scale = 1;

  // The pixel under a display-frame point (base units, undistorted page) of output page `page`
  // (0-based).
  Rgb at(std::size_t page, double x, double y) const;
  // The pixel at raster coordinates.
  Rgb pixel(std::size_t page, int x, int y) const;
};

// Exports (qpdf --check must pass) and renders every output page at `scale` pixels per point.
Rendered exportAndRender(std::span<const uint8_t> input, const ExportRequest& request, double scale = 1,
                         std::span<const std::span<const uint8_t>> blobs = {});

// One blank page of 612 × 792 points with the given own rotation.
std::vector<uint8_t> blankPage(int ownRotation = 0);

// The final rotations the drawing tests run on: own rotations 0/90/180/270 and a user rotation
// added to an own one.
struct RotationCase {
  int own = 0;
  int user = 0;
};
std::vector<RotationCase> rotationCases();
// A one-page request for the case; the caller adds elements to page 1.
ExportRequest requestFor(const RotationCase& rotation);
std::string describe(const RotationCase& rotation);

// RGBA pixels as a PNG (libpng).
std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgba);
std::string dataUrl(const std::string& mime, std::span<const uint8_t> bytes);

}  // namespace corvex::exporting::probe
