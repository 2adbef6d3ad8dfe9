/*
 * Downsamples 8-bit rasters of 1, 3 or 4 components by box averaging, encodes a raster as a JPEG
 * candidate, and measures a candidate's mean absolute channel difference against its source.
 * downsampleRaster allocates the target and picks a templated row routine by component count. That
 * routine computes each target column's source span once, then sums and rounds one target row at a
 * time. encodeJpegCandidate can decode its own output and score it with
 * meanAbsoluteChannelDifference, rejecting output whose decoded shape differs.
 */
#include "core/engine/optimize/image_fidelity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace corvex::engine::optimize {
namespace {

// The source range [first, last) that target index `i` averages along one axis.
std::pair<size_t, size_t> sourceSpan(size_t i, size_t sourceSize, size_t targetSize) {
  // Example with source 10 and target 4: the spans are [0,2), [2,5), [5,7) and [7,10). When
  // enlarging from 2 to 4, the max below keeps each span one pixel wide: [0,1), [0,1), [1,2),
  // [1,2).
  const size_t first = i * sourceSize / targetSize;
  const size_t last = std::max(first + 1, (i + 1) * sourceSize / targetSize);
  // For i below targetSize, first is below sourceSize, so the span is never empty and the divisor
  // later is never zero.
  return {first, std::min(last, sourceSize)};
}

// One target row at a time: the source rows it covers are read front to back and summed per
// target column in integers, so every source byte is read once.
template <size_t Components>
void downsampleRows(const image::Raster& source, image::Raster& target) {
  const size_t sourceWidth = static_cast<size_t>(source.width);
  const size_t width = static_cast<size_t>(target.width);
  std::vector<std::pair<size_t, size_t>> columns(width);
  for (size_t x = 0; x < width; ++x) columns[x] = sourceSpan(x, sourceWidth, width);
  // There is one running sum per target column and channel, and it is cleared for each target row.
  std::vector<uint32_t> sums(width * Components);
  uint8_t* out = target.samples.data();
  for (size_t y = 0; y < static_cast<size_t>(target.height); ++y) {
    const auto [top, bottom] = sourceSpan(y, static_cast<size_t>(source.height), static_cast<size_t>(target.height));
    std::fill(sums.begin(), sums.end(), 0);
    for (size_t row = top; row < bottom; ++row) {
      const uint8_t* line = source.samples.data() + row * sourceWidth * Components;
      uint32_t* sum = sums.data();
      for (const auto& [left, right] : columns) {
        // This walks only the pixels of this column's span and adds each channel into that
        // column's slot.
        for (const uint8_t* pixel = line + left * Components; pixel < line + right * Components; pixel += Components)
          for (size_t c = 0; c < Components; ++c) sum[c] += pixel[c];
        sum += Components;
      }
    }
    const uint32_t rows = static_cast<uint32_t>(bottom - top);
    const uint32_t* sum = sums.data();
    for (const auto& [left, right] : columns) {
      // (2·sum + count) / (2·count) is floor(sum/count + ½). For example, a sum of 5 over 2 pixels
      // gives 12 / 4 = 3.
      const uint64_t count = uint64_t{rows} * (right - left);
      // Rounded half up, as lround rounds these positive averages.
      for (size_t c = 0; c < Components; ++c) *out++ = static_cast<uint8_t>((2 * uint64_t{sum[c]} + count) / (2 * count));
      sum += Components;
    }
  }
}

}  // namespace

image::Raster downsampleRaster(const image::Raster& source, int width, int height) {
  image::Raster target{width, height, source.components, {}};
  // The buffer is sized before dispatch, so the row routine writes exactly width × height ×
  // components bytes through its output pointer.
  target.samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(source.components));
  switch (source.components) {
    case 1:
      downsampleRows<1>(source, target);
      break;
    case 3:
      downsampleRows<3>(source, target);
      break;
    case 4:
      downsampleRows<4>(source, target);
      break;
    default:
      throw std::invalid_argument("downsampleRaster: 1, 3 or 4 components");
  }
  return target;
}

double meanAbsoluteChannelDifference(const image::Raster& a, const image::Raster& b) {
  // Only the shared prefix is compared, and two empty rasters give 0.
  const size_t count = std::min(a.samples.size(), b.samples.size());
  if (count == 0) return 0;
  uint64_t total = 0;
  // Widening to int before subtracting keeps the difference signed instead of wrapping as unsigned
  // bytes.
  for (size_t i = 0; i < count; ++i) total += static_cast<uint64_t>(std::abs(int{a.samples[i]} - int{b.samples[i]}));
  return static_cast<double>(total) / static_cast<double>(count);
}

std::optional<JpegCandidate> encodeJpegCandidate(const image::Raster& raster, int quality, bool measure) {
  auto jpeg = image::encodeJpegRaster(raster, quality);
  if (!jpeg) return std::nullopt;
  JpegCandidate candidate{std::move(*jpeg), raster.width, raster.height, quality, false, 0};
  if (measure) {
    const auto decoded = image::decodeJpegRaster(candidate.jpeg);
    // A decode that fails or changes width, height or components discards the candidate even
    // though encoding succeeded.
    if (!decoded || decoded->width != raster.width || decoded->height != raster.height || decoded->components != raster.components)
      return std::nullopt;
    candidate.difference = meanAbsoluteChannelDifference(raster, *decoded);
  }
  return candidate;
}

}  // namespace corvex::engine::optimize
