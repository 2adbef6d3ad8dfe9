#pragma once

// The structural optimizer: makes a finished document smaller without re-laying it out, and never
// returns one larger than its input (unless told it may).

#include "core/engine/optimize/optimization_support.h"
#include "core/engine/optimize/optimize_control.h"
#include "core/engine/optimize/optimize_levels.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvex::engine::optimize {

inline constexpr const char* OPTIMIZER_ENGINE_NAME = "zid-oroz-structural-optimize";

struct OptimizeOptions {
  OptimizationLevel level = OptimizationLevel::Low;
  bool allowLargerOutput = false;
};

struct OptimizeResult {
  std::vector<uint8_t> bytes;
  std::string requestedMode = "next";
  std::string engineUsed = OPTIMIZER_ENGINE_NAME;
  std::vector<std::string> warnings;
  OptimizationSupport support;
};

// Throws corvex::Error for a document the analysis refuses, an image that claims a supported filter
// but cannot be decoded, and "The operation was cancelled." when `control` says so.
OptimizeResult optimizePdfStructurally(std::span<const uint8_t> input, const OptimizeOptions& options, const OptimizeControl& control = {});

}  // namespace corvex::engine::optimize
