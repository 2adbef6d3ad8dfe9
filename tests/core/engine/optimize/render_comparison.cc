/*
 * Renders the same page of two PDFs and scores how alike they look as a peak signal-to-noise ratio
 * over the red, green and blue samples, skipping every fourth (alpha) byte of the RGBA rasters.
 */
#include "tests/core/engine/optimize/render_comparison.h"

#include <cmath>

#include "core/render/render_document.h"

namespace corvex::testing {

double renderedPsnr(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t pageIndex, double scale) {
  const render::RgbaRaster first = render::openRenderDocument(a)->renderPage(pageIndex, scale);
  const render::RgbaRaster second = render::openRenderDocument(b)->renderPage(pageIndex, scale);
  if (first.width != second.width || first.height != second.height) return 0;
  double squared = 0;
  size_t samples = 0;
  for (size_t i = 0; i < first.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    const double difference = static_cast<double>(first.rgba[i]) - static_cast<double>(second.rgba[i]);
    squared += difference * difference;
    ++samples;
  }
  // Zero squared error would put a division by zero inside the logarithm, so identical rasters get
  // the fixed ceiling of 99 instead.
  if (samples == 0 || squared == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (squared / static_cast<double>(samples)));
}

}  // namespace corvex::testing
