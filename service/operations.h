#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/export/export_request.h"
#include "core/util/error.h"
#include "service/envelope.h"

namespace corvex::service {

// The sentence a cancelled job fails with.
inline constexpr std::string_view CANCELLED_MESSAGE = "The operation was cancelled.";

struct Progress {
  double fraction = 0;  // 0..1
  std::string text;
};

// What a running operation sees of its job: it reports progress and learns of cancellation.
class JobControl {
 public:
  using Listener = std::function<void(const Progress&)>;

  JobControl(const std::atomic<bool>& cancelRequested, Listener listener);

  // Records progress (the fraction is clamped to 0..1). Throws corvex::Error CANCELLED_MESSAGE
  // when the job was cancelled, so a long loop that reports stops at its next step.
  void report(double fraction, std::string text);
  bool cancelled() const;
  void throwIfCancelled() const;

 private:
  const std::atomic<bool>& cancelRequested_;
  Listener listener_;
};

// A failure whose reply carries more than the sentence: `fields` (an object) join {ok: false,
// error} in the failure reply, so a caller still gets, for example, the report of a refused run.
class FailureWithFields : public Error {
 public:
  FailureWithFields(const std::string& message, nlohmann::json fields) : Error(message), fields_(std::move(fields)) {}
  const nlohmann::json& fields() const { return fields_; }

 private:
  nlohmann::json fields_;
};

// One core operation: its name in /api/core/<name> and the handler that runs it. The handler gets
// the decoded request (header = the argument object, blobs) and returns the reply envelope
// without "ok", which the service adds.
struct Operation {
  std::string name;
  std::function<Envelope(const EnvelopeView& request, JobControl& job)> run;
};

// Reads an operation's argument record from the request header with the record's from_json;
// a header that does not fit throws corvex::Error "Invalid arguments for <op>: <reason>".
template <typename Args>
Args parseArguments(std::string_view op, const nlohmann::json& header) {
  try {
    return header.get<Args>();
  } catch (const nlohmann::json::exception& e) {
    throw Error("Invalid arguments for " + std::string(op) + ": " + e.what());
  }
}

// Binds an operation to its argument record: fn(const Args&, const EnvelopeView&, JobControl&).
template <typename Args, typename Fn>
Operation bindOperation(std::string name, Fn fn) {
  auto run = [name, fn](const EnvelopeView& request, JobControl& job) {
    return fn(parseArguments<Args>(name, request.header), request, job);
  };
  return Operation{.name = std::move(name), .run = std::move(run)};
}

// The table of every core operation, declared once.
const std::vector<Operation>& coreOperations();

// The `version` operation: no arguments; replies {product, version}.
struct VersionArgs {};
void from_json(const nlohmann::json& json, VersionArgs& args);
Envelope runVersion(const VersionArgs& args, const EnvelopeView& request, JobControl& job);

// The `export` operation: {pdf: {"$blob": i}, ...the export request (core/export/README.md)};
// replies {pdf: {"$blob": 0}, warnings: [...], reports: [...]} (reports: the engine runs' reports);
// a failed redaction fails with its sentence and the report as {reports: [report]}.
struct ExportArgs {
  nlohmann::json pdf;  // blob reference to the working bytes
  exporting::ExportRequest request;
};
void from_json(const nlohmann::json& json, ExportArgs& args);
Envelope runExport(const ExportArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
