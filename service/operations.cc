#include "service/operations.h"

#include <algorithm>

#include "core/export/export_document.h"
#include "core/util/build_config.h"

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
  auto result = exporting::exportDocument(request.blob(args.pdf), args.request);
  Envelope reply;
  reply.header["pdf"] = reply.addBlob(std::move(result.pdf));
  reply.header["warnings"] = std::move(result.warnings);
  job.report(1, "Generating PDF...");
  return reply;
}

const std::vector<Operation>& coreOperations() {
  static const std::vector<Operation> table{
      bindOperation<VersionArgs>("version", runVersion),
      bindOperation<ExportArgs>("export", runExport),
  };
  return table;
}

}  // namespace corvex::service
