#pragma once

// One compression as the editor, the service and the command line ask for it: a level by its
// service name, the engine report of the run, and the export's choice between a baseline and its
// compressed copy.

#include "core/engine/optimize/optimize_control.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvex::engine::optimize {

struct CompressionRun {
  std::vector<uint8_t> bytes;  // the engine's output (the input when it would have grown)
  std::vector<std::string> warnings;
  nlohmann::ordered_json report;  // source "background-worker", operation "compress", …
};

// Runs the optimizer at the engine level of `workerLevel` (prepress, printer, ebook, screen; any
// other name as ebook). A failure throws a corvex::Error carrying the sentence; `failedReport`, when
// given, receives the report of the failed run (status "error").
CompressionRun compressPdf(std::span<const uint8_t> input, const std::string& workerLevel, const OptimizeControl& control = {},
                           nlohmann::ordered_json* failedReport = nullptr);

// What the export keeps and tells the user.
struct CompressionSummary {
  std::string level;  // the menu value: low, medium, high, max
  size_t beforeBytes = 0;
  size_t afterBytes = 0;
  bool keptOriginal = false;
};

struct BaselineCompression {
  std::vector<uint8_t> bytes;                 // the smaller of the baseline and its compressed copy
  std::optional<CompressionSummary> summary;  // absent when compression failed
  std::optional<std::string> error;           // the failure's sentence; the baseline was kept
  std::vector<std::string> warnings;
  nlohmann::ordered_json report;  // the engine report (also of a failed run)
};

// Compresses `baseline` at the menu level (`low`, `medium`, `high`, `max`; any other value but
// "none" as max) and keeps whichever is strictly smaller (a tie keeps the baseline). A failure keeps
// the baseline and is returned, not thrown; cancellation is thrown.
BaselineCompression compressBaseline(std::vector<uint8_t> baseline, const std::string& menuLevel, const OptimizeControl& control = {});

nlohmann::ordered_json compressionSummaryJson(const CompressionSummary& summary);

}  // namespace corvex::engine::optimize
