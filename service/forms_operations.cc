/*
 * Runs the form operations on the editor's PDF. Each request loads the PDF blob fresh and applies
 * the earlier imports (formFields) first. It then inspects the form, reads its values, describes
 * its schema, or imports new values. The three read operations share describeForm and differ only
 * in the reply key and the reader function. xfa-flatten assembles the rendered page pictures into
 * an output PDF and records an editor report. It can then pass the result through the baseline
 * compressor, whose summary, error, warnings and report join the reply.
 */
#include "service/forms_operations.h"

#include <chrono>
#include <cmath>

#include "core/engine/optimize/compression_run.h"
#include "core/export/export_request.h"
#include "core/export/xfa_raster_flatten.h"
#include "core/forms/field_values.h"
#include "core/forms/form_fields.h"
#include "core/pdf/pdf_document.h"
#include "core/util/iso_time.h"
#include "service/argument_fields.h"

namespace corvex::service {
namespace {

void readFormsArgs(const nlohmann::json& json, FormsArgs& args, const std::string& op, bool withValues) {
  requireObject(json, op);
  args.op = op;
  args.pdf = blobField(json, op, "pdf");
  try {
    // An absent formFields is passed on as null. Any Error raised while reading it becomes one
    // fixed argument refusal.
    args.earlier = exporting::formValuesOfRecords(exporting::formValueRecordsFromJson(json.value("formFields", nlohmann::json())));
  } catch (const Error&) {
    refuseArguments(op, "formFields must be an object keyed by field name");
  }
  // Only forms-import reads values; when absent it stays null.
  if (withValues) args.values = json.contains("values") ? json.at("values") : nlohmann::json();
}

// The working document with the earlier imports applied.
pdf::PdfDocument openForm(const FormsArgs& args, const EnvelopeView& request) {
  auto document = pdf::loadPdfDocument(request.blob(args.pdf));
  // Earlier imports are applied before anything is described or imported, so the reply reflects
  // them; an empty set skips this step.
  if (!args.earlier.empty()) forms::importFormValues(*document.qpdf, args.earlier);
  return document;
}

}  // namespace

void from_json(const nlohmann::json& json, FormsInspectArgs& args) { readFormsArgs(json, args, "forms-inspect", false); }
void from_json(const nlohmann::json& json, FormsValuesArgs& args) { readFormsArgs(json, args, "forms-values", false); }
void from_json(const nlohmann::json& json, FormsSchemaArgs& args) { readFormsArgs(json, args, "forms-schema", false); }
void from_json(const nlohmann::json& json, FormsImportArgs& args) { readFormsArgs(json, args, "forms-import", true); }

namespace {

// Answers `key` with what `describe` reads from the working form.
Envelope describeForm(const FormsArgs& args, const EnvelopeView& request, const char* key, nlohmann::json (*describe)(QPDF&)) {
  // The document is reloaded on every call; no form state survives between requests.
  auto document = openForm(args, request);
  Envelope reply;
  reply.header[key] = describe(*document.qpdf);
  return reply;
}

}  // namespace

Envelope runFormsInspect(const FormsInspectArgs& args, const EnvelopeView& request, JobControl&) {
  return describeForm(args, request, "inspection", forms::inspectFormData);
}

Envelope runFormsValues(const FormsValuesArgs& args, const EnvelopeView& request, JobControl&) {
  return describeForm(args, request, "values", forms::formValues);
}

Envelope runFormsSchema(const FormsSchemaArgs& args, const EnvelopeView& request, JobControl&) {
  return describeForm(args, request, "schema", forms::formSchema);
}

Envelope runFormsImport(const FormsImportArgs& args, const EnvelopeView& request, JobControl&) {
  auto document = openForm(args, request);
  QPDF& pdf = *document.qpdf;
  // Records are built only for the names the import reports as updated.
  const auto outcome = forms::importFormValues(pdf, args.values);
  auto listing = forms::listFormFields(pdf);
  auto records = nlohmann::json::object();
  for (const auto& name : outcome.updated) {
    // The field is looked up in the listing taken after the import; when it is not found, type is
    // an empty string.
    const auto* field = forms::findField(listing, name);
    // value echoes what the request sent for that name, or null if it sent none.
    records[name] = {{"actualFieldName", name},
                     {"value", args.values.contains(name) ? args.values.at(name) : nlohmann::json()},
                     {"type", field ? std::string(forms::kindName(field->kind)) : std::string()}};
  }
  Envelope reply;
  // This replaces the whole header, so records must be added after it.
  reply.header = forms::importOutcomeJson(outcome);
  reply.header["records"] = std::move(records);
  return reply;
}

void from_json(const nlohmann::json& json, XfaFlattenArgs& args) {
  const std::string op = "xfa-flatten";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  const auto pages = json.find("pages");
  // pages must be present, an array and non-empty.
  if (pages == json.end() || !pages->is_array() || pages->empty()) refuseArguments(op, "pages must be a non-empty list");
  for (const auto& page : *pages) {
    if (!page.is_object() || !page.contains("image")) refuseArguments(op, "pages[] must be {width, height, image}");
    // A missing width or height defaults to 0, which the range check below refuses.
    const double width = page.value("width", 0.0);
    const double height = page.value("height", 0.0);
    // Both sides must be above 0 and at most 14400 points, so 0 × 792 or 612 × 20000 are refused.
    if (!(width > 0 && height > 0 && width <= 14400 && height <= 14400))
      refuseArguments(op, "pages[].width and height must be points above 0 and at most 14400");
    args.pages.push_back({.width = width, .height = height, .image = page.at("image")});
  }
  args.compressionLevel = textField(json, op, "compressionLevel", false);
  // "none" means the assembled PDF is returned without compression.
  if (args.compressionLevel.empty()) args.compressionLevel = "none";
}

Envelope runXfaFlatten(const XfaFlattenArgs& args, const EnvelopeView& request, JobControl& job) {
  // Start time for durationMs, which measures assembly only, since it is computed before any
  // compression.
  const auto started = std::chrono::steady_clock::now();
  job.report(0, "Flattening XFA form...");
  std::vector<exporting::RasterPage> pages;
  // Every page picture is resolved to its blob before assembly; a bad reference throws here.
  for (const auto& page : args.pages) pages.push_back({.width = page.width, .height = page.height, .png = request.blob(page.image)});
  auto bytes = exporting::assembleRasterPages(request.blob(args.pdf), pages);
  Envelope reply;
  auto reports = nlohmann::json::array();
  // The editor report always records zero flattened fields and widgets, and counts the pages and
  // bytes as assembled.
  reports.push_back(
      {{"source", "editor"},
       {"createdAt", util::isoTimeNow()},
       {"operation", "flatten"},
       {"engine", "editor-xfa-raster-flatten"},
       {"flattenedFieldCount", 0},
       {"widgetCount", 0},
       {"warnings", nlohmann::json::array()},
       {"durationMs", std::llround(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count())},
       {"outputBytes", bytes.size()},
       {"pageCount", pages.size()},
       {"status", "ok"}});
  auto warnings = nlohmann::json::array();
  // Any level other than "none" runs compressBaseline, whose bytes then replace the assembled
  // ones.
  if (args.compressionLevel != "none") {
    auto outcome =
        engine::optimize::compressBaseline(std::move(bytes), args.compressionLevel,
                                           {.progress = [&job](double fraction, const std::string& text) { job.report(fraction, text); },
                                            .cancelled = [&job] { return job.cancelled(); }});
    bytes = std::move(outcome.bytes);
    // summary and error are each optional, and each is copied only when present.
    if (outcome.summary) reply.header["compression"] = engine::optimize::compressionSummaryJson(*outcome.summary);
    if (outcome.error) reply.header["compressionError"] = *outcome.error;
    for (auto& warning : outcome.warnings) warnings.push_back(std::move(warning));
    // A null report adds nothing; otherwise it is converted to plain json and appended after the
    // editor's report.
    if (!outcome.report.is_null()) reports.push_back(nlohmann::json::parse(outcome.report.dump()));
  }
  reply.header["pdf"] = reply.addBlob(std::move(bytes));
  reply.header["warnings"] = std::move(warnings);
  reply.header["reports"] = std::move(reports);
  return reply;
}

}  // namespace corvex::service
