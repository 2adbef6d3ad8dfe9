#include "service/operations.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "assets/embedded_store.h"
#include "core/engine/redaction/redaction_request.h"
#include "core/engine/text_rewrite/text_rewrite.h"
#include "core/export/export_document.h"
#include "core/util/build_config.h"
#include "core/util/iso_time.h"
#include "service/compress_operation.h"
#include "service/forms_operations.h"
#include "service/import_operation.h"
#include "service/ocr_operations.h"
#include "service/redaction_operation.h"
#include "service/split_operations.h"

namespace corvex::service {

JobControl::JobControl(const std::atomic<bool>& cancelRequested, Listener listener)
    : cancelRequested_(cancelRequested), listener_(std::move(listener)) {}

void JobControl::report(double fraction, std::string text) {
  throwIfCancelled();
  if (listener_) listener_(Progress{.fraction = std::clamp(fraction, 0.0, 1.0), .text = std::move(text)});
}

bool JobControl::cancelled() const { return cancelRequested_.load(); }

void JobControl::throwIfCancelled() const {
  if (cancelled()) throw Error(std::string(CANCELLED_MESSAGE));
}

void from_json(const nlohmann::json& json, VersionArgs&) {
  if (!json.is_object()) throw Error("Invalid arguments for version: not an object");
}

Envelope runVersion(const VersionArgs&, const EnvelopeView&, JobControl&) {
  Envelope reply;
  reply.header["product"] = build::PRODUCT_NAME;
  reply.header["version"] = build::VERSION;
  return reply;
}

void from_json(const nlohmann::json& json, ExportArgs& args) {
  if (!json.is_object() || !json.contains("pdf")) throw Error("Invalid arguments for export: pdf is missing.");
  args.pdf = json.at("pdf");
  args.request = exporting::exportRequestFromJson(json);
}

Envelope runExport(const ExportArgs& args, const EnvelopeView& request, JobControl& job) {
  job.report(0, "Generating PDF...");
  exporting::ExportResult result;
  try {
    result = exporting::exportDocument(
        request.blob(args.pdf), args.request,
        {.blobs = request.blobs,
         .fontFiles = exporting::fontFilesFromStore(assets::embeddedStore()),
         .compression = {.progress = [&job](double fraction, const std::string& text) { job.report(fraction, text); },
                         .cancelled = [&job] { return job.cancelled(); }}});
  } catch (const engine::redaction::RedactionFailure& e) {
    throw FailureWithFields(e.what(), {{"reports", nlohmann::json::array({e.report()})}});
  }
  Envelope reply;
  reply.header["pdf"] = reply.addBlob(std::move(result.pdf));
  reply.header["warnings"] = std::move(result.warnings);
  reply.header["reports"] = std::move(result.reports);
  if (result.compression) reply.header["compression"] = engine::optimize::compressionSummaryJson(*result.compression);
  if (result.compressionError) reply.header["compressionError"] = *result.compressionError;
  if (result.xfaRasterFlatten) reply.header["xfaRasterFlatten"] = true;
  job.report(1, "Generating PDF...");
  return reply;
}

namespace {

// The `rewrite-text` operation (the text worker's "redact" message): {pdf: {"$blob": i},
// textsToRedact, replacementTexts, nthOccurrences, targets?, textItems?}; replies {bytes: {"$blob": 0},
// requestedMode, engineUsed, warnings, report}. `textItems`, when given, holds one
// {items: [{str, transform, width, height, fontName}], styles: {name: {fontFamily}}} per page,
// the editor's own text content, used instead of the core's; `targets`, parallel to
// textsToRedact, holds null or {page, itemIndex}: the item of textItems that drew the text.
struct RewriteTextArgs {
  nlohmann::json pdf;
  std::vector<engine::TextMatchRequest> requests;
  size_t textCount = 0, replacementCount = 0;
  std::optional<std::vector<render::PageTextContent>> textItems;
};

// An occurrence as the worker protocol reads it: a non-blank string in base 10 (leading digits,
// as parseInt does) or a number; only a positive integer names one occurrence.
std::optional<int> occurrenceFromJson(const nlohmann::json& value) {
  double number = std::nan("");
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    size_t at = text.find_first_not_of(" \t\n\r\f\v");
    if (at == std::string::npos) return std::nullopt;
    bool negative = false;
    if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
    size_t digits = at;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == at) return std::nullopt;
    number = std::stod(text.substr(at, digits - at)) * (negative ? -1 : 1);
  }
  if (!std::isfinite(number) || number != std::floor(number) || number < 1 || number > 2147483647) return std::nullopt;
  return static_cast<int>(number);
}

render::PageTextContent pageTextContentFromJson(const nlohmann::json& page) {
  render::PageTextContent content;
  if (!page.is_object()) return content;
  if (auto items = page.find("items"); items != page.end() && items->is_array()) {
    for (const nlohmann::json& item : *items) {
      if (!item.is_object()) continue;
      render::TextItem textItem;
      textItem.str = item.value("str", std::string());
      if (auto transform = item.find("transform"); transform != item.end() && transform->is_array()) {
        for (size_t k = 0; k < 6 && k < transform->size(); ++k)
          if ((*transform)[k].is_number()) textItem.transform[k] = (*transform)[k].get<double>();
      }
      textItem.width = item.value("width", 0.0);
      textItem.height = item.value("height", 0.0);
      textItem.fontName = item.value("fontName", std::string());
      content.items.push_back(std::move(textItem));
    }
  }
  if (auto styles = page.find("styles"); styles != page.end() && styles->is_object()) {
    for (auto style = styles->begin(); style != styles->end(); ++style)
      if (style->is_object()) content.styles[style.key()] = render::TextStyle{style->value("fontFamily", std::string())};
  }
  return content;
}

void from_json(const nlohmann::json& json, RewriteTextArgs& args) {
  if (!json.is_object() || !json.contains("pdf")) throw Error("Invalid arguments for rewrite-text: pdf is missing.");
  args.pdf = json.at("pdf");
  auto list = [&](const char* key) { return json.contains(key) && json.at(key).is_array() ? json.at(key) : nlohmann::json::array(); };
  const nlohmann::json texts = list("textsToRedact"), replacements = list("replacementTexts"), occurrences = list("nthOccurrences"),
                       targets = list("targets");
  args.textCount = texts.size();
  args.replacementCount = replacements.size();
  for (size_t k = 0; k < texts.size(); ++k) {
    if (!texts[k].is_string() || texts[k].get<std::string>().empty()) continue;
    engine::TextMatchRequest request{
        .text = texts[k].get<std::string>(), .replacement = {}, .occurrence = std::nullopt, .target = std::nullopt};
    if (k < replacements.size() && replacements[k].is_string()) request.replacement = replacements[k].get<std::string>();
    if (k < occurrences.size()) request.occurrence = occurrenceFromJson(occurrences[k]);
    if (k < targets.size() && targets[k].is_object() && targets[k].value("page", 0) > 0 && targets[k].value("itemIndex", -1) >= 0)
      request.target = engine::TextMatchTarget{.page = targets[k].value("page", 0), .itemIndex = targets[k].value("itemIndex", size_t{0})};
    args.requests.push_back(std::move(request));
  }
  if (json.contains("textItems") && json.at("textItems").is_array()) {
    args.textItems.emplace();
    for (const auto& page : json.at("textItems")) args.textItems->push_back(pageTextContentFromJson(page));
  }
}

Envelope runRewriteText(const RewriteTextArgs& args, const EnvelopeView& request, JobControl& job) {
  if (args.requests.empty()) throw Error("No valid text to redact provided.");
  job.report(0, "Rewriting text...");
  const auto started = std::chrono::steady_clock::now();
  const auto input = request.blob(args.pdf);
  std::optional<render::SuppliedTextItems> supplied;
  if (args.textItems) supplied.emplace(*args.textItems);
  engine::TextRewriteResult result = engine::rewritePdfTextStructurallyWithEnvironment(
      input, args.requests,
      {.textItems = supplied ? &*supplied : nullptr, .fontFiles = fonts::fontFilesFromStore(assets::embeddedStore())});
  const auto duration = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  Envelope reply;
  reply.header["report"] = {{"source", "staging-pdf-worker"},
                            {"createdAt", util::isoTimeNow()},
                            {"operation", "textRewrite"},
                            {"inputBytes", input.size()},
                            {"textCount", args.textCount},
                            {"replacementCount", args.replacementCount},
                            {"requestedMode", result.requestedMode},
                            {"engineUsed", result.engineUsed},
                            {"durationMs", std::llround(duration)},
                            {"outputBytes", result.bytes.size()},
                            {"warnings", result.warnings},
                            {"status", "ok"}};
  reply.header["requestedMode"] = result.requestedMode;
  reply.header["engineUsed"] = result.engineUsed;
  reply.header["warnings"] = result.warnings;
  reply.header["bytes"] = reply.addBlob(std::move(result.bytes));
  job.report(1, "Rewriting text...");
  return reply;
}

}  // namespace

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
  };
  return table;
}

}  // namespace corvex::service
