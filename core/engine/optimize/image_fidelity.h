#pragma once

// JPEG candidates and how faithful they are: box-filter downsampling, encoding, and the mean
// absolute channel difference of a candidate against the samples it was encoded from.

#include "core/image/jpeg_codec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvex::engine::optimize {

struct JpegCandidate {
  std::vector<uint8_t> jpeg;
  int width = 0;
  int height = 0;
  int quality = 0;
  bool downsampled = false;
  double difference = 0;  // mean absolute channel difference; 0 when it was not measured
};

// Averages, for every target pixel, the source pixels from floor(i × source ÷ target) up to (not
// including) max(that + 1, floor((i + 1) × source ÷ target)) along each axis, each channel rounded.
image::Raster downsampleRaster(const image::Raster& source, int width, int height);

// Mean over every channel of every pixel of |a − b|; the rasters must have the same size and
// number of components.
double meanAbsoluteChannelDifference(const image::Raster& a, const image::Raster& b);

// Encodes the raster as a baseline JPEG at `quality`; when `measure` is set, decodes it again and
// records its difference against the raster. Nothing when the encoder fails.
std::optional<JpegCandidate> encodeJpegCandidate(const image::Raster& raster, int quality, bool measure);

}  // namespace corvex::engine::optimize
