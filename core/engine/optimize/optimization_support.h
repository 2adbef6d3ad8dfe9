#pragma once

// The support analysis: can the optimizer read every page content stream of this document, and
// what should the user know before it runs.

#include "core/pdf/pdf_document.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace corvex::engine::optimize {

struct PageStreamSupport {
  size_t page = 0;    // 1-based
  size_t stream = 0;  // 1-based within the page's Contents
  std::string ref;    // "12 0 R", or "direct"
  std::vector<std::string> filters;
  size_t encodedSize = 0;
  size_t decodedSize = 0;
  size_t tokenCount = 0;
  size_t operationCount = 0;
  size_t textOperatorCount = 0;
  bool supported = true;
  std::string error;
};

struct OptimizationSupport {
  bool supported = true;
  std::vector<std::string> reasons;
  std::vector<std::string> warnings;
  size_t pageCount = 0;
  size_t streamCount = 0;
  bool hasXfa = false;
  bool hasObjectStreams = false;
  std::vector<PageStreamSupport> streams;
};

OptimizationSupport analyzeZidOrozOptimizationSupport(pdf::PdfDocument& document);

// Raises "zid-oroz structural optimizer does not support this PDF yet: {reasons joined by " | "}"
// when the analysis found any reason.
void requireOptimizationSupport(const OptimizationSupport& support);

nlohmann::json supportJson(const OptimizationSupport& support);

}  // namespace corvex::engine::optimize
