/*
 * Runs the request's edit records through the text rewrite engine over the given PDF bytes. It
 * times the run and builds the engine's report both when it succeeds and when it throws, so either
 * outcome carries the run's facts.
 */
#include "core/export/text_edit_step.h"

#include <chrono>

#include "core/engine/text_rewrite/rewrite_request.h"
#include "core/engine/text_rewrite/text_rewrite.h"
#include "core/util/reported_error.h"

namespace corvex::exporting {

std::optional<TextEditRun> rewriteEditedText(std::span<const uint8_t> pdf, const ExportRequest& request,
                                             const fonts::FontFileReader& fontFiles) {
  if (request.editRecords.empty()) return std::nullopt;
  // Timing starts only after the empty check, so a request without records costs nothing.
  const auto started = std::chrono::steady_clock::now();
  // Every record carries its replacement, as the worker's parallel lists do.
  engine::RewriteRunFacts facts{
      .inputBytes = pdf.size(), .textCount = request.editRecords.size(), .replacementCount = request.editRecords.size(), .durationMs = 0};
  const auto elapsed = [&started] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(); };
  engine::TextRewriteEnvironment environment{.fontFiles = fontFiles};
  // Edit text items are keyed by 1-based page and the engine's environment by 0-based index;
  // entries below page 1 are dropped.
  for (const auto& [page, content] : request.editTextItems)
    if (page >= 1) environment.pageTextItems.emplace(static_cast<size_t>(page - 1), content);
  try {
    engine::TextRewriteResult result = engine::rewritePdfTextStructurallyWithEnvironment(pdf, request.editRecords, environment);
    facts.durationMs = elapsed();
    // The report is built from the whole result before its bytes are moved into the run.
    TextEditRun run{.bytes = {}, .warnings = result.warnings, .report = engine::rewriteReportJson(facts, result)};
    run.bytes = std::move(result.bytes);
    return run;
  } catch (const Error& e) {
    facts.durationMs = elapsed();
    // Only corvex::Error is turned into a ReportedError; its message becomes both the error text
    // and the failure report.
    throw ReportedError("Text redaction error: " + std::string(e.what()), engine::rewriteReportJson(facts, e.what()));
  }
}

}  // namespace corvex::exporting
