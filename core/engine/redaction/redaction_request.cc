/*
 * Turns the JSON redaction request into engine boxes and wraps one engine run in a timed JSON
 * report. buildRedactions validates each page entry and rectangle and silently drops bad ones.
 * When the page height is known, it flips the top-measured y into a bottom-up y.
 * countRequestRectangles counts rectangles before any are dropped. redactWithReport times the run
 * and attaches a report to either the result or a thrown RedactionFailure, with status "ok" or
 * "error".
 */
#include "core/engine/redaction/redaction_request.h"

#include <chrono>
#include <cmath>
#include <optional>

#include "core/util/iso_time.h"

namespace corvex::engine::redaction {
namespace {

// A missing key, a non-number, NaN and infinity all read as absent, so callers treat them as if
// the field were never sent.
std::optional<double> finiteNumber(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::optional<int> positivePageNumber(const nlohmann::json& entry) {
  const auto number = finiteNumber(entry, "pageNum");
  // Rejects fractions, values below 1 and values above one billion, so the cast to int cannot
  // overflow; 3.0 gives 3, while 2.5 or 0 give nothing.
  if (!number || *number < 1 || *number != std::floor(*number) || *number > 1'000'000'000) return std::nullopt;
  return static_cast<int>(*number);
}

std::optional<RedactionBox> boxOf(const nlohmann::json& rect, double pageHeight, double scale) {
  if (!rect.is_object()) return std::nullopt;
  const auto startX = finiteNumber(rect, "startX"), startY = finiteNumber(rect, "startY");
  const auto w = finiteNumber(rect, "w"), h = finiteNumber(rect, "h");
  if (!startX || !startY || !w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  // Example: scale 2, startY 100, h 40 and an already divided page height of 792 give top 50,
  // height 20 and y = 792 − 50 − 20 = 722, the box's bottom edge measured from the page bottom;
  // with height 0, y stays the top-measured 50.
  const double top = *startY / scale, height = *h / scale;
  return RedactionBox{.x = *startX / scale, .y = pageHeight > 0 ? pageHeight - top - height : top, .width = *w / scale, .height = height};
}

nlohmann::json baseReport(std::string_view engineUsed, double durationMs, size_t inputBytes, size_t rectangleCount) {
  return {{"source", "redaction-worker"},    {"operation", "rectRedact"},
          {"createdAt", util::isoTimeNow()}, {"requestedMode", RedactionResult{}.requestedMode},
          {"engineUsed", engineUsed},        {"durationMs", std::llround(durationMs)},
          {"inputBytes", inputBytes},        {"rectangleCount", rectangleCount}};
}

}  // namespace

std::vector<PageRedaction> buildRedactions(const nlohmann::json& rectangles, const nlohmann::json& pageScale) {
  if (!rectangles.is_array()) throw Error("Invalid redaction request: rectangles must be a list.");
  double scale = 1;
  // A zero, negative or non-finite scale falls back to 1 rather than being divided by.
  if (pageScale.is_number() && std::isfinite(pageScale.get<double>()) && pageScale.get<double>() > 0) scale = pageScale.get<double>();
  std::vector<PageRedaction> redactions;
  for (const nlohmann::json& entry : rectangles) {
    if (!entry.is_object()) continue;
    const auto page = positivePageNumber(entry);
    if (!page) continue;
    const auto givenHeight = finiteNumber(entry, "pageHeight");
    // The height is divided by the same scale as the rectangles so both are in the same units; 0
    // marks it as unknown for boxOf.
    PageRedaction redaction{.page = *page, .pageHeight = givenHeight && *givenHeight > 0 ? *givenHeight / scale : 0, .boxes = {}};
    if (const auto rects = entry.find("rects"); rects != entry.end() && rects->is_array())
      for (const nlohmann::json& rect : *rects)
        if (auto box = boxOf(rect, redaction.pageHeight, scale)) redaction.boxes.push_back(*box);
    // A page whose rectangles were all rejected contributes no entry.
    if (!redaction.boxes.empty()) redactions.push_back(std::move(redaction));
  }
  return redactions;
}

size_t countRequestRectangles(const nlohmann::json& rectangles) {
  size_t count = 0;
  if (!rectangles.is_array()) return count;
  for (const nlohmann::json& entry : rectangles)
    if (entry.is_object())
      if (const auto rects = entry.find("rects"); rects != entry.end() && rects->is_array()) count += rects->size();
  return count;
}

ReportedRedaction redactWithReport(std::span<const uint8_t> input, const std::vector<PageRedaction>& redactions, size_t rectangleCount,
                                   const RedactionEnvironment& environment) {
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(); };
  const auto fail = [&](const std::string& message) -> RedactionFailure {
    // No result exists on failure, so the engine name is the default of a fresh RedactionResult.
    nlohmann::json report = baseReport(RedactionResult{}.engineUsed, elapsed(), input.size(), rectangleCount);
    report["outputBytes"] = 0;
    report["status"] = "error";
    report["error"] = message;
    return RedactionFailure(message, std::move(report));
  };
  RedactionResult result;
  try {
    // A RedactionFailure already carries its own report and is rethrown as it is; any other
    // std::exception goes through fail, so the caller still gets a report with status "error".
    result = redactPdfRectanglesStructurally(input, redactions, environment);
  } catch (const RedactionFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw fail(e.what());
  }
  nlohmann::json report = baseReport(result.engineUsed, elapsed(), input.size(), rectangleCount);
  report["outputBytes"] = result.bytes.size();
  report["warnings"] = result.warnings;
  report["status"] = "ok";
  return {.result = std::move(result), .report = std::move(report)};
}

}  // namespace corvex::engine::redaction
