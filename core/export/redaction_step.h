#pragma once

// The export's redaction step: the request's redaction boxes (display frame of each page view,
// base units, optionally turned about their centre) become user-space rectangles on their
// original pages, and the redaction engine removes what lies under them before the pages are
// arranged.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/redaction/redaction_request.h"
#include "core/export/export_request.h"

namespace corvex::exporting {

// The pages of `blackBoxes` that exist in the document (pages added during the session and numbers
// beyond the page count have nothing under them), each box reduced to the axis-aligned bounds of
// its turned corners in the page's default user space. Throws what qpdf throws for unreadable bytes.
std::vector<engine::redaction::PageRedaction> redactionsForBlackBoxes(std::span<const uint8_t> pdf, const ExportRequest& request);

// Runs the engine over the boxes; nothing when there is nothing to redact. An engine failure throws
// engine::redaction::RedactionFailure "Redaction Worker Error: <the engine's sentence>" carrying
// the run's report.
std::optional<engine::redaction::ReportedRedaction> redactBlackBoxes(std::span<const uint8_t> pdf, const ExportRequest& request);

}  // namespace corvex::exporting
