/*
 * Implements the progress and cancellation view that operations see, the version, export and
 * rewrite-text handlers, and the table that binds every core operation name to its argument record
 * and handler. Each handler receives parsed arguments, resolves blob references against the
 * request envelope, runs an engine call and builds a reply envelope whose header points at blobs
 * it added. Failures that must still carry an engine report are rethrown as FailureWithFields, so
 * the service copies that report into the failure reply. Progress reports double as cancellation
 * checkpoints, because report throws once cancellation has been requested.
 */
#include "service/operations.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "assets/embedded_store.h"
#include "core/engine/redaction/redaction_request.h"
#include "core/engine/text_rewrite/rewrite_request.h"
#include "core/export/export_document.h"
#include "core/util/build_config.h"
#include "service/codes_operations.h"
#include "service/compress_operation.h"
#include "service/docx_operation.h"
#include "service/forms_operations.h"
#include "service/image_operations.h"
#include "service/import_operation.h"
#include "service/ocr_operations.h"
#include "service/protect_operation.h"
#include "service/redaction_operation.h"
#include "service/signing_operations.h"
#include "service/split_operations.h"
#include "service/tables_operation.h"

namespace corvex::service {

// Keeps a reference to the flag, not a copy, so the flag's owner must outlive this object; a
// cancel set on another thread is seen at the next check.
JobControl::JobControl(const std::atomic<bool>& cancelRequested, Listener listener)
    : cancelRequested_(cancelRequested), listener_(std::move(listener)) {}

void JobControl::report(double fraction, std::string text) {
  // The check comes before the listener, so a cancelled job publishes no further progress and
  // unwinds from this point.
  throwIfCancelled();
  // An empty listener is skipped. Out-of-range fractions are pinned, e.g. 1.2 becomes 1.0 and -0.1
  // becomes 0.
  if (listener_) listener_(Progress{.fraction = std::clamp(fraction, 0.0, 1.0), .text = std::move(text)});
}

bool JobControl::cancelled() const { return cancelRequested_.load(); }

void JobControl::throwIfCancelled() const {
  if (cancelled()) throw Error(std::string(CANCELLED_MESSAGE));
}

// Only the shape is checked; any members in the object are ignored.
void from_json(const nlohmann::json& json, VersionArgs&) {
  if (!json.is_object()) throw Error("Invalid arguments for version: not an object");
}

// Ignores its arguments and never reports progress; the reply carries no blobs.
Envelope runVersion(const VersionArgs&, const EnvelopeView&, JobControl&) {
  Envelope reply;
  reply.header["product"] = build::PRODUCT_NAME;
  reply.header["version"] = build::VERSION;
  return reply;
}

void from_json(const nlohmann::json& json, ExportArgs& args) {
  // Testing for pdf before at() yields this sentence instead of a JSON library exception. The
  // export request is then read from the same whole object.
  if (!json.is_object() || !json.contains("pdf")) throw Error("Invalid arguments for export: pdf is missing.");
  args.pdf = json.at("pdf");
  args.request = exporting::exportRequestFromJson(json);
}

Envelope runExport(const ExportArgs& args, const EnvelopeView& request, JobControl& job) {
  // Also a cancellation checkpoint: a job cancelled before this point throws here, before any
  // export work.
  job.report(0, "Generating PDF...");
  exporting::ExportResult result;
  try {
    // The compression callbacks route through the job, so a compression progress report can throw
    // the cancellation out of exportDocument. The cancelled callback lets the compressor poll
    // without throwing. Both lambdas capture job by reference and are valid only during this call.
    result = exporting::exportDocument(
        request.blob(args.pdf), args.request,
        {.blobs = request.blobs,
         .fontFiles = exporting::fontFilesFromStore(assets::embeddedStore()),
         .compression = {.progress = [&job](double fraction, const std::string& text) { job.report(fraction, text); },
                         .cancelled = [&job] { return job.cancelled(); }}});
  } catch (const ReportedError& e) {
    // A refused text edit or redaction: the sentence, and the run's report for the editor's log.
    throw FailureWithFields(e.what(), {{"reports", nlohmann::json::array({e.report()})}});
  }
  Envelope reply;
  // The PDF bytes are moved into the reply; the header holds the reference that addBlob returns.
  reply.header["pdf"] = reply.addBlob(std::move(result.pdf));
  reply.header["warnings"] = std::move(result.warnings);
  reply.header["reports"] = std::move(result.reports);
  // The compression summary, the compression error and the XFA flag appear in the reply only when
  // the export set them.
  if (result.compression) reply.header["compression"] = engine::optimize::compressionSummaryJson(*result.compression);
  if (result.compressionError) reply.header["compressionError"] = *result.compressionError;
  if (result.xfaRasterFlatten) reply.header["xfaRasterFlatten"] = true;
  // This final report is a checkpoint as well: a cancel that arrives after the export finished
  // still throws here and discards the result.
  job.report(1, "Generating PDF...");
  return reply;
}

namespace {

// The `rewrite-text` operation (the text worker's "redact" message): {pdf: {"$blob": i}, and the
// rewrite request (core/engine/text_rewrite/rewrite_request.h)}; replies {bytes: {"$blob": 0},
// requestedMode, engineUsed, warnings, report}. A refused run (a bad request included) fails with
// its sentence and still carries the engine report, with status "error"; a cancelled one does not.
struct RewriteTextArgs {
  // Blob reference to the input PDF, resolved against the request's blobs.
  nlohmann::json pdf;
  // The whole argument object, pdf included, parsed later inside runRewriteText's try block.
  nlohmann::json request;
};

void from_json(const nlohmann::json& json, RewriteTextArgs& args) {
  if (!json.is_object() || !json.contains("pdf")) throw Error("Invalid arguments for rewrite-text: pdf is missing.");
  args.pdf = json.at("pdf");
  // Storing the raw JSON defers request parsing into the handler's try block, where failures get a
  // report.
  args.request = json;
}

Envelope runRewriteText(const RewriteTextArgs& args, const EnvelopeView& request, JobControl& job) {
  const auto started = std::chrono::steady_clock::now();
  // The blob and the run facts are taken before the try, so the catch can build a report from
  // facts. A failure in either propagates without a report.
  const auto input = request.blob(args.pdf);
  engine::RewriteRunFacts facts = engine::rewriteRunFactsOf(args.request, input.size());
  // Milliseconds since started, as a double, read once on success and once on failure.
  auto elapsed = [&started] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(); };
  Envelope reply;
  try {
    job.report(0, "Rewriting text...");
    // Parsing inside the try is what sends a malformed request into the report-carrying failure
    // below.
    const engine::RewriteRequest rewrite = engine::rewriteRequestFromJson(args.request);
    // supplied lives until the end of this block, so the pointer passed below stays valid for the
    // whole engine call. Without text items the engine gets nullptr.
    std::optional<render::SuppliedTextItems> supplied;
    if (rewrite.textItems) supplied.emplace(*rewrite.textItems);
    engine::TextRewriteResult result = engine::rewritePdfTextStructurallyWithEnvironment(
        input, rewrite.matches,
        {.textItems = supplied ? &*supplied : nullptr, .fontFiles = fonts::fontFilesFromStore(assets::embeddedStore())});
    // The duration is set before the report is built, so the report includes it.
    facts.durationMs = elapsed();
    reply.header["report"] = engine::rewriteReportJson(facts, result);
    reply.header["requestedMode"] = result.requestedMode;
    reply.header["engineUsed"] = result.engineUsed;
    reply.header["warnings"] = result.warnings;
    reply.header["bytes"] = reply.addBlob(std::move(result.bytes));
    job.report(1, "Rewriting text...");
  } catch (const Error& e) {
    // A cancellation is rethrown as the plain Error, so the service marks the job cancelled;
    // wrapping it in FailureWithFields would make the job end as failed.
    if (job.cancelled()) throw;
    facts.durationMs = elapsed();
    throw FailureWithFields(e.what(), {{"report", engine::rewriteReportJson(facts, e.what())}});
  }
  return reply;
}

}  // namespace

// The function-local static is built once, on first call, with thread-safe initialisation.
// findOperation takes the first entry whose name matches, so a duplicate name would hide the later
// entry.
const std::vector<Operation>& coreOperations() {
  static const std::vector<Operation> table{
      bindOperation<VersionArgs>("version", runVersion),
      bindOperation<ExportArgs>("export", runExport),
      bindOperation<RewriteTextArgs>("rewrite-text", runRewriteText),
      bindOperation<RedactRectanglesArgs>("redact-rectangles", runRedactRectangles),
      bindOperation<SplitPlanArgs>("split-plan", runSplitPlan),
      bindOperation<SplitArgs>("split", runSplit),
      bindOperation<ImportArgs>("import", runImport),
      bindOperation<OcrAvailabilityArgs>("ocr-availability", runOcrAvailability),
      bindOperation<OcrPageArgs>("ocr-page", runOcrPage),
      bindOperation<OcrDocumentArgs>("ocr-document", runOcrDocument),
      bindOperation<CompressArgs>("compress", runCompress),
      bindOperation<FormsInspectArgs>("forms-inspect", runFormsInspect),
      bindOperation<FormsValuesArgs>("forms-values", runFormsValues),
      bindOperation<FormsSchemaArgs>("forms-schema", runFormsSchema),
      bindOperation<FormsImportArgs>("forms-import", runFormsImport),
      bindOperation<XfaFlattenArgs>("xfa-flatten", runXfaFlatten),
      bindOperation<CertificateTbsArgs>("signing-certificate-tbs", runCertificateTbs),
      bindOperation<CertificateAssembleArgs>("signing-certificate-assemble", runCertificateAssemble),
      bindOperation<SignPrepareArgs>("sign-prepare", runSignPrepare),
      bindOperation<SignFinishArgs>("sign-finish", runSignFinish),
      bindOperation<VerifySignaturesArgs>("verify-signatures", runVerifySignatures),
      bindOperation<EncryptArgs>("encrypt", runEncrypt),
      bindOperation<ConvertDocxArgs>("convert-docx", runConvertDocx),
      bindOperation<CodesMakeArgs>("codes-make", runCodesMake),
      bindOperation<CodesScanArgs>("codes-scan", runCodesScan),
      bindOperation<ExtractImagesArgs>("extract-images", runExtractImages),
      bindOperation<RenderPagesArgs>("render-pages", runRenderPages),
      bindOperation<ExtractTablesArgs>("extract-tables", runExtractTables),
  };
  return table;
}

}  // namespace corvex::service
