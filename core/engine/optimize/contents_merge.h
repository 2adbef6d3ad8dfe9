#pragma once

// Merging a page's Contents array into one stream, when every entry belongs to that page alone.

#include "core/engine/optimize/optimize_levels.h"

#include <qpdf/QPDF.hh>

#include <cstddef>

namespace corvex::engine::optimize {

// For each page whose Contents is an array of at least two plain streams (no image; nothing in the
// dictionary but Length, Filter and DecodeParms; a referenced one drawn by no other Contents), joins
// their decoded data with one LF and keeps the single Flate stream when it is smaller than the
// entries together. Returns the number of pages merged.
size_t mergePageContentsArrays(QPDF& qpdf, OptimizationLevel level);

}  // namespace corvex::engine::optimize
