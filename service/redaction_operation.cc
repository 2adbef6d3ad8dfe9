/*
 * Parses and runs redact-rectangles. The parser keeps the blob reference, the rectangles and an
 * optional page scale as raw JSON. The handler turns these into engine redactions, runs the
 * reporting redactor, and returns the redacted bytes with warnings and the report.
 */
#include "service/redaction_operation.h"

#include "core/engine/redaction/redaction_request.h"

namespace corvex::service {

void from_json(const nlohmann::json& json, RedactRectanglesArgs& args) {
  // A member set to null counts as missing, so {fileBuffer: null} fails the same way as an absent
  // one.
  const auto present = [&json](const char* key) { return json.is_object() && json.contains(key) && !json.at(key).is_null(); };
  if (!present("fileBuffer") || !present("rectangles")) throw Error("Missing PDF data or rectangles.");
  args.fileBuffer = json.at("fileBuffer");
  args.rectangles = json.at("rectangles");
  // A missing pageScale becomes JSON null and is passed to buildRedactions that way.
  args.pageScale = json.value("pageScale", nlohmann::json());
}

Envelope runRedactRectangles(const RedactRectanglesArgs& args, const EnvelopeView& request, JobControl& job) {
  namespace redaction = engine::redaction;
  job.report(0, "Redacting...");
  const auto input = request.blob(args.fileBuffer);
  // Built outside the try, so a failure here reaches the service without a report.
  const auto redactions = redaction::buildRedactions(args.rectangles, args.pageScale);
  redaction::ReportedRedaction run;
  try {
    run = redaction::redactWithReport(input, redactions, redaction::countRequestRectangles(args.rectangles));
  } catch (const redaction::RedactionFailure& e) {
    throw FailureWithFields(e.what(), {{"report", e.report()}});
  }
  Envelope reply;
  reply.header["warnings"] = run.result.warnings;
  reply.header["report"] = std::move(run.report);
  reply.header["buffer"] = reply.addBlob(std::move(run.result.bytes));
  job.report(1, "Redacting...");
  return reply;
}

}  // namespace corvex::service
