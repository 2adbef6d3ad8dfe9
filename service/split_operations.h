#pragma once

// The split operations of the core service: `split-plan` checks a range list for the editor's
// dialog, `split` cuts the parts and packs several into a ZIP.

#include <nlohmann/json.hpp>

#include "core/pages/split.h"
#include "service/operations.h"

namespace corvex::service {

// `split-plan`: {spec, pageCount} → {ranges: [[first, last], ...]} or {problem: "<sentence>"}.
struct SplitPlanArgs {
  std::string spec;
  int pageCount = 0;
};
void from_json(const nlohmann::json& json, SplitPlanArgs& args);
Envelope runSplitPlan(const SplitPlanArgs& args, const EnvelopeView& request, JobControl& job);

// `split`: {pdf: {"$blob": i}, mode: "ranges"|"every"|"single", spec?, every?, baseName,
// namePattern?, password?} (each part encrypted with it) → {file: {"$blob": 0}, name, kind: "pdf"|"zip", partCount}.
struct SplitArgs {
  nlohmann::json pdf;
  pages::SplitRequest request;
};
void from_json(const nlohmann::json& json, SplitArgs& args);
Envelope runSplit(const SplitArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
