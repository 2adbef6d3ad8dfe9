/*
 * Wraps the structural optimizer in the run reports and size choices its callers use. compressPdf
 * times one optimizer run and builds its JSON report, and on failure fills a failed report before
 * rethrowing. compressBaseline maps a menu level to a worker level and calls compressPdf. It keeps
 * the baseline when the output is not smaller or the run failed, and lets only cancellation
 * escape.
 */
#include "core/engine/optimize/compression_run.h"

#include "core/engine/optimize/structural_optimizer.h"
#include "core/util/error.h"
#include "core/util/iso_time.h"

#include <chrono>
#include <cmath>
#include <exception>

namespace corvex::engine::optimize {
namespace {

// Cancellation is recognised only by this exact message. Any other wording would be treated as an
// ordinary failure and returned.
constexpr std::string_view CANCELLED = "The operation was cancelled.";

// outputBytes starts at 0 and engineUsed at the optimizer's default name. A successful run
// overwrites both.
nlohmann::ordered_json baseReport(const std::string& workerLevel, double durationMs, size_t inputBytes) {
  return {{"source", "background-worker"},
          {"operation", "compress"},
          {"createdAt", util::isoTimeNow()},
          {"requestedMode", "next"},
          {"engineUsed", OPTIMIZER_ENGINE_NAME},
          {"durationMs", std::llround(durationMs)},
          {"inputBytes", inputBytes},
          {"outputBytes", 0},
          {"compressionLevel", workerLevel}};
}

double millisecondsSince(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

CompressionRun compressPdf(std::span<const uint8_t> input, const std::string& workerLevel, const OptimizeControl& control,
                           nlohmann::ordered_json* failedReport) {
  const auto started = std::chrono::steady_clock::now();
  try {
    // allowLargerOutput is false, so the engine does not return an output bigger than the input.
    OptimizeResult result = optimizePdfStructurally(input, {.level = levelForWorkerName(workerLevel), .allowLargerOutput = false}, control);
    CompressionRun run;
    run.report = baseReport(workerLevel, millisecondsSince(started), input.size());
    run.report["engineUsed"] = result.engineUsed;
    run.report["outputBytes"] = result.bytes.size();
    run.report["warnings"] = result.warnings;
    run.report["status"] = "ok";
    run.report["error"] = nullptr;
    run.bytes = std::move(result.bytes);
    run.warnings = std::move(result.warnings);
    return run;
  } catch (const std::exception& error) {
    if (failedReport) {
      *failedReport = baseReport(workerLevel, millisecondsSince(started), input.size());
      (*failedReport)["warnings"] = nlohmann::ordered_json::array();
      (*failedReport)["status"] = "error";
      (*failedReport)["error"] = error.what();
    }
    // The bare throw rethrows the original exception object with its own type.
    throw;
  }
}

BaselineCompression compressBaseline(std::vector<uint8_t> baseline, const std::string& menuLevel, const OptimizeControl& control) {
  BaselineCompression outcome;
  // A menu value with no worker name runs at "screen".
  const std::string workerLevel = workerNameForMenuValue(menuLevel).value_or("screen");
  // A known menu value is reported as given. Otherwise the level name comes from the worker level,
  // so an unknown menu value is reported with the name of the screen level.
  const std::string level = levelNamed(menuLevel) ? menuLevel : std::string(levelName(levelForWorkerName(workerLevel)));
  try {
    // A failure report lands directly in outcome.report. On success it is replaced by the run's
    // report on the next line.
    CompressionRun run = compressPdf(baseline, workerLevel, control, &outcome.report);
    outcome.report = std::move(run.report);
    outcome.warnings = std::move(run.warnings);
    // A tie keeps the baseline: a baseline of 1000 bytes and an output of 1000 give keptOriginal
    // true and afterBytes 1000.
    const bool keepBaseline = run.bytes.size() >= baseline.size();
    outcome.summary = CompressionSummary{level, baseline.size(), keepBaseline ? baseline.size() : run.bytes.size(), keepBaseline};
    outcome.bytes = keepBaseline ? std::move(baseline) : std::move(run.bytes);
  } catch (const std::exception& error) {
    // A cancellation is rethrown. Every other failure keeps the baseline, with its sentence in
    // error and no summary.
    if (std::string_view(error.what()) == CANCELLED) throw;
    outcome.error = error.what();
    outcome.bytes = std::move(baseline);
  }
  return outcome;
}

nlohmann::ordered_json compressionSummaryJson(const CompressionSummary& summary) {
  return {{"level", summary.level},
          {"beforeBytes", summary.beforeBytes},
          {"afterBytes", summary.afterBytes},
          {"keptOriginal", summary.keptOriginal}};
}

}  // namespace corvex::engine::optimize
