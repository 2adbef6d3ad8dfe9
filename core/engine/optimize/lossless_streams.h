#pragma once

// Lossless recompression of the streams the other passes do not rewrite: font programs, ICC
// profiles, embedded files, images kept as they were, written uncompressed or with a weak or old
// filter by their producer. Each is decoded and deflated again, and kept only when smaller.

#include <qpdf/QPDF.hh>

#include <cstddef>

#include "core/engine/optimize/optimize_control.h"

namespace corvex::engine::optimize {

// Leaves alone page content streams and Form XObjects (their own passes rewrite them), metadata
// (kept readable as XMP), cross-reference and object streams, and every stream whose filters are
// not all lossless ones this engine decodes (JPEG, JPEG 2000, JBIG2 and fax data stay as they are).
// Returns the number of streams replaced.
size_t recompressOtherStreamsLosslessly(QPDF& qpdf, const StepCallback& step = {});

}  // namespace corvex::engine::optimize
