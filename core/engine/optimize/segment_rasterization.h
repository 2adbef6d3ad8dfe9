#pragma once

// Segment rasterization: a page content stream dominated by one giant stretch of vector drawing
// outside its text objects gets that stretch replaced by one page-size JPEG, rendered by MuPDF;
// the text objects stay as they are, so the text remains selectable and searchable.

#include "core/engine/optimize/optimize_control.h"
#include "core/engine/optimize/optimize_levels.h"

#include <qpdf/QPDF.hh>

#include <cstddef>

namespace corvex::engine::optimize {

// Returns the number of segments replaced; nothing happens at levels below high. `step` is called
// after each page content stream. Throws corvex::Error "Unable to copy page {page} for segment
// rasterization." when the page cannot be copied for rendering.
size_t rasterizeLargeNonTextSegments(QPDF& qpdf, OptimizationLevel level, const StepCallback& step = {});

}  // namespace corvex::engine::optimize
