#pragma once

// The redaction operation of the core service: the editor's redaction worker request, answered by
// the rectangle redaction engine with the engine's report.

#include <nlohmann/json.hpp>

#include "service/operations.h"

namespace corvex::service {

// `redact-rectangles`: {fileBuffer: {"$blob": i}, rectangles, engineMode (ignored), pageScale} →
// {buffer: {"$blob": 0}, warnings, report}. Without fileBuffer or rectangles it fails with "Missing
// PDF data or rectangles."; an engine refusal fails with the engine's sentence and carries the
// run's report in the failure reply ({ok: false, error, report}).
struct RedactRectanglesArgs {
  nlohmann::json fileBuffer;
  nlohmann::json rectangles;
  nlohmann::json pageScale;
};
void from_json(const nlohmann::json& json, RedactRectanglesArgs& args);
Envelope runRedactRectangles(const RedactRectanglesArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
