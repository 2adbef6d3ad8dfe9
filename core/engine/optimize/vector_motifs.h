#pragma once

// Motif promotion: a filled path drawn many times with the same shape moves into one shared Form
// XObject, and each occurrence becomes "q 1 0 0 1 x y cm /Pfx__zidOrozN Do Q".

#include "core/engine/optimize/optimize_levels.h"

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::engine::optimize {

struct PathChunk {
  size_t start = 0;  // byte range of the path's operations in the decoded source (end exclusive)
  size_t end = 0;
  std::string signature;  // the shape relative to its origin, e.g. "m:0,0|l:10,0|l:10,5|h|f"
  double originX = 0;
  double originY = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// The filled paths of one decoded content stream that are drawn without a rotating or scaling
// transform, in source order.
std::vector<PathChunk> collectReusablePathChunks(std::string_view decodedSource);

struct MotifPromotionCounts {
  size_t motifs = 0;       // Form XObjects made
  size_t occurrences = 0;  // paths replaced by an invocation
};

// At most 8 motifs over all page content streams; nothing happens at levels below high.
MotifPromotionCounts promoteRepeatedPathChunksToForms(QPDF& qpdf, OptimizationLevel level);

}  // namespace corvex::engine::optimize
