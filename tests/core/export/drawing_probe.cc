/*
 * Exports a request, requires the output to pass a qpdf check, and renders every output page back
 * into an RGBA raster so drawing tests can read colours from it. Pixels are read either at raster
 * coordinates or at display-frame points, which are scaled by 3/4 and by the scale stored with the
 * rasters. Helpers build a one-page fixture with a chosen own rotation, a request for each
 * rotation case, and PNG bytes or data URLs for image inputs. pixel and at only read the pages
 * that exportAndRender has filled.
 */
#include "tests/core/export/drawing_probe.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>

#include "core/util/base64.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting::probe {

// All three channels must be within the tolerance on their own; for example {250, 10, 0} is near
// {255, 0, 0} at the default 24, but {255, 30, 0} is not.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string describe(Rgb colour) {
  return "rgb(" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " + std::to_string(colour.b) + ")";
}

// pages.at throws for a page number past the end. A point outside the raster gives {-1, -1, -1},
// which lies outside 0..255, so an equality test against any real colour fails.
Rgb Rendered::pixel(std::size_t page, int x, int y) const {
  const auto& raster = pages.at(page);
  if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) return {-1, -1, -1};
  // Rows are taken as tightly packed, four bytes per pixel with alpha ignored; for a width of 612,
  // point (10, 2) starts at byte (2 × 612 + 10) × 4 = 4936. The size_t casts keep the product out
  // of int arithmetic.
  const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.width) + static_cast<std::size_t>(x)) * 4;
  return {raster.rgba[at], raster.rgba[at + 1], raster.rgba[at + 2]};
}

Rgb Rendered::at(std::size_t page, double x, double y) const {
  // Base units become raster pixels through × 0.75 × scale, then floor; at scale 2, x = 100 lands
  // on pixel column 150.
  return pixel(page, static_cast<int>(std::floor(x * 0.75 * scale)), static_cast<int>(std::floor(y * 0.75 * scale)));
}

Rendered exportAndRender(std::span<const uint8_t> input, const ExportRequest& request, double scale,
                         std::span<const std::span<const uint8_t>> blobs) {
  // The scale is kept with the result so at() maps points with the same factor the pages were
  // rendered at.
  Rendered rendered{.result = exportDocument(input, request, {.blobs = blobs}), .scale = scale};
  std::string check;
  // EXPECT rather than ASSERT, so a failed check still renders the pages; qpdf's report is
  // streamed with the failure.
  EXPECT_EQ(testing::runQpdfCheck(rendered.result.pdf, &check), 0) << check;
  const auto document = render::openRenderDocument(rendered.result.pdf);
  for (std::size_t page = 0; page < document->pageCount(); ++page) rendered.pages.push_back(document->renderPage(page, scale));
  return rendered;
}

std::vector<uint8_t> blankPage(int ownRotation) {
  testing::FixturePage page{};
  // The rotation is set only when it is nonzero, so a rotation of 0 leaves the fixture page's own
  // default in place.
  if (ownRotation != 0) page.rotate = ownRotation;
  return testing::buildPdf({.pages = {page}});
}

// Five cases, each given as {own, user}; the last adds a user rotation of 180 to a page whose own
// rotation is 90.
std::vector<RotationCase> rotationCases() { return {{0, 0}, {90, 0}, {180, 0}, {270, 0}, {90, 180}}; }

ExportRequest requestFor(const RotationCase& rotation) {
  // The output holds only input page 1; a user rotation is stored for page 1 only when it is
  // nonzero.
  ExportRequest request{.pageOrder = {1}};
  if (rotation.user != 0) request.pageRotations[1] = rotation.user;
  return request;
}

std::string describe(const RotationCase& rotation) {
  return "own rotation " + std::to_string(rotation.own) + ", user rotation " + std::to_string(rotation.user);
}

std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call only measures the encoded size, and the buffer is sized from it. A row stride
  // of 0 tells libpng that the rows are packed at width × 4 bytes. The second call writes the data
  // and updates size, and the vector is then trimmed to the bytes actually written.
  png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr);
  std::vector<uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) ADD_FAILURE() << image.message;
  png.resize(size);
  return png;
}

std::string dataUrl(const std::string& mime, std::span<const uint8_t> bytes) {
  // Builds the "data:<mime>;base64,<payload>" form that image and signature records accept as
  // their data.
  return "data:" + mime + ";base64," + util::encodeBase64(bytes);
}

}  // namespace corvex::exporting::probe
