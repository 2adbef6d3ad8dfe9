#pragma once

// Building a smaller Flate stream for a content stream: the data as it is, its canonical form and,
// on large drawings at the strong levels, its path numbers rounded; the smallest wins.

#include "core/engine/optimize/optimize_levels.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvex::engine::optimize {

struct ContentOptimizationOptions {
  bool allowCanonical = true;
  size_t pathOperationThreshold = 50000;
  int decimalPlaces = 2;
};

struct OptimizedContentStream {
  QPDFObjectHandle stream;  // a new direct stream: the compressed bytes, `dictionary`, Filter FlateDecode
  size_t encodedSize = 0;
  bool canonical = false;
  bool rounded = false;
};

// Nothing when the data is empty, the level has no Flate level, or the smallest variant is not
// smaller than `sizeToBeat`. `dictionary` should hold neither Length, Filter nor DecodeParms.
std::optional<OptimizedContentStream> buildOptimizedPageContentStream(QPDF& qpdf, std::string_view decoded, size_t sizeToBeat,
                                                                      OptimizationLevel level, QPDFObjectHandle dictionary,
                                                                      const ContentOptimizationOptions& options = {});

// The stream's dictionary without Length, Filter and DecodeParms (a copy).
QPDFObjectHandle dictionaryWithoutEncoding(QPDFObjectHandle stream);

}  // namespace corvex::engine::optimize
