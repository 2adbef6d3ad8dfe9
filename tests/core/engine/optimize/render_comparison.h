#pragma once

// How close two documents look: their pages rendered by MuPDF and compared sample by sample.

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvex::testing {

// Peak signal-to-noise ratio in dB of page `pageIndex` of `b` against the same page of `a`, both
// rendered at `scale` (RGB channels; alpha is opaque). 99 when the renderings are identical; 0 when
// their sizes differ.
double renderedPsnr(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t pageIndex = 0, double scale = 1);

}  // namespace corvex::testing
