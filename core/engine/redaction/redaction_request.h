#pragma once

// The redaction request as the editor's export and the service send it: page entries with
// rectangles measured from the top of the page, converted into engine boxes; and the report of
// one engine run, which the editor keeps for diagnosis.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/engine/redaction/redaction_engine.h"
#include "core/util/reported_error.h"

namespace corvex::engine::redaction {

// `rectangles`: [{pageNum, pageHeight, rects: [{startX, startY, w, h, pageRotation, boxRotation}]}].
// Scale = pageScale when a positive finite number, else 1. Entries whose pageNum is not a positive
// integer are dropped; page height = pageHeight ÷ scale when positive and finite, else 0; a
// rectangle is kept when its four numbers are finite and w, h positive, and becomes
// {x = startX ÷ s, y = height − startY ÷ s − h ÷ s (startY ÷ s when the height is 0), w ÷ s, h ÷ s};
// entries left without boxes are dropped. Throws corvex::Error naming the field when `rectangles`
// is not a list.
std::vector<PageRedaction> buildRedactions(const nlohmann::json& rectangles, const nlohmann::json& pageScale);

// Rectangles in a request.
size_t countRequestRectangles(const nlohmann::json& rectangles);

// A refused or failed run: what() is the engine's sentence, report() the run's report.
class RedactionFailure : public ReportedError {
 public:
  using ReportedError::ReportedError;
};

struct ReportedRedaction {
  RedactionResult result;
  // {source "redaction-worker", operation "rectRedact", createdAt, requestedMode, engineUsed,
  // durationMs, inputBytes, outputBytes, rectangleCount, warnings, status "ok"}
  nlohmann::json report;
};

// Runs the engine and reports the run. `rectangleCount` is the number of rectangles the caller was
// asked for (before any were dropped). A failure throws RedactionFailure whose report has status
// "error", the sentence as `error` and outputBytes 0.
ReportedRedaction redactWithReport(std::span<const uint8_t> input, const std::vector<PageRedaction>& redactions, size_t rectangleCount,
                                   const RedactionEnvironment& environment = {});

}  // namespace corvex::engine::redaction
