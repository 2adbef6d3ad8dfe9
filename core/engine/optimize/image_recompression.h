#pragma once

// Image recompression: every image XObject that can be shown faithfully as an RGB (or its own
// ICC) JPEG is offered as candidate JPEGs over sizes and qualities; the chosen one replaces the
// image when it is smaller than what the image occupies now.

#include "core/engine/optimize/optimize_control.h"
#include "core/engine/optimize/optimize_levels.h"

#include <qpdf/QPDF.hh>

#include <cstddef>

namespace corvex::engine::optimize {

struct ImageRecompressionCounts {
  size_t recompressed = 0;        // images replaced by a JPEG
  size_t downsampled = 0;         // of those, the ones made smaller in pixels
  size_t skippedMasked = 0;       // Mask / ImageMask images, and SMask images that were not optimizable
  size_t preservedSoftMasks = 0;  // replaced images that keep a soft mask
};

// Works on every indirect image stream of the document that is not another image's SMask.
// `step` is called after each considered image. Throws corvex::Error when an image that is not a
// JPEG cannot be decoded through its filters (the run ends with that error).
ImageRecompressionCounts recompressImageStreams(QPDF& qpdf, OptimizationLevel level, const StepCallback& step = {});

}  // namespace corvex::engine::optimize
