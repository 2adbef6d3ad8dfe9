#include "core/engine/optimize/image_fidelity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvex::engine::optimize {
namespace {

// The source range [first, last) that target index `i` averages along one axis.
std::pair<size_t, size_t> sourceSpan(size_t i, size_t sourceSize, size_t targetSize) {
  const size_t first = i * sourceSize / targetSize;
  const size_t last = std::max(first + 1, (i + 1) * sourceSize / targetSize);
  return {first, std::min(last, sourceSize)};
}

}  // namespace

image::Raster downsampleRaster(const image::Raster& source, int width, int height) {
  const size_t components = static_cast<size_t>(source.components);
  const size_t sourceWidth = static_cast<size_t>(source.width);
  image::Raster target{width, height, source.components, {}};
  target.samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * components);
  // Column spans are the same for every row: computed once.
  std::vector<std::pair<size_t, size_t>> columns(static_cast<size_t>(width));
  for (size_t x = 0; x < columns.size(); ++x) columns[x] = sourceSpan(x, sourceWidth, static_cast<size_t>(width));
  std::vector<uint64_t> sums(components);
  uint8_t* out = target.samples.data();
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const auto [top, bottom] = sourceSpan(y, static_cast<size_t>(source.height), static_cast<size_t>(height));
    for (const auto& [left, right] : columns) {
      std::fill(sums.begin(), sums.end(), 0);
      for (size_t row = top; row < bottom; ++row) {
        const uint8_t* pixel = source.samples.data() + (row * sourceWidth + left) * components;
        for (size_t column = left; column < right; ++column)
          for (size_t c = 0; c < components; ++c) sums[c] += *pixel++;
      }
      const double count = static_cast<double>((bottom - top) * (right - left));
      for (size_t c = 0; c < components; ++c) *out++ = static_cast<uint8_t>(std::lround(static_cast<double>(sums[c]) / count));
    }
  }
  return target;
}

double meanAbsoluteChannelDifference(const image::Raster& a, const image::Raster& b) {
  const size_t count = std::min(a.samples.size(), b.samples.size());
  if (count == 0) return 0;
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) total += static_cast<uint64_t>(std::abs(int{a.samples[i]} - int{b.samples[i]}));
  return static_cast<double>(total) / static_cast<double>(count);
}

std::optional<JpegCandidate> encodeJpegCandidate(const image::Raster& raster, int quality, bool measure) {
  auto jpeg = image::encodeJpegRaster(raster, quality);
  if (!jpeg) return std::nullopt;
  JpegCandidate candidate{std::move(*jpeg), raster.width, raster.height, quality, false, 0};
  if (measure) {
    const auto decoded = image::decodeJpegRaster(candidate.jpeg);
    if (!decoded || decoded->width != raster.width || decoded->height != raster.height || decoded->components != raster.components)
      return std::nullopt;
    candidate.difference = meanAbsoluteChannelDifference(raster, *decoded);
  }
  return candidate;
}

}  // namespace corvex::engine::optimize
