#pragma once

// The compression operation of the core service: the structural optimizer at a level named as
// the service names them (prepress, printer, ebook, screen).

#include <nlohmann/json.hpp>

#include <string>

#include "service/operations.h"

namespace corvex::service {

// `compress`: {pdf: {"$blob": i}, compressionLevel?: "prepress" | "printer" | "ebook" | "screen"
// (another name counts as ebook; absent is ebook), engineMode? (ignored)} → {pdf: {"$blob": 0},
// warnings, report}; the output is never larger than the input. A failure carries the report
// (status "error"). Progress "Compressing page n of N...".
struct CompressArgs {
  nlohmann::json pdf;
  std::string compressionLevel;
};
void from_json(const nlohmann::json& json, CompressArgs& args);
Envelope runCompress(const CompressArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
