#include "service/operations.h"

#include <algorithm>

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

const std::vector<Operation>& coreOperations() {
  static const std::vector<Operation> table{
      bindOperation<VersionArgs>("version", runVersion),
  };
  return table;
}

}  // namespace corvex::service
