#include "service/split_operations.h"

#include <limits>

namespace corvex::service {
namespace {

[[noreturn]] void refuse(const std::string& op, const std::string& reason) {
  throw Error("Invalid arguments for " + op + ": " + reason + ".");
}

std::string textField(const nlohmann::json& json, const std::string& op, const char* key, bool required) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    if (required) refuse(op, std::string(key) + " is missing");
    return {};
  }
  if (!it->is_string()) refuse(op, std::string(key) + " must be text");
  return it->get<std::string>();
}

int wholeNumberField(const nlohmann::json& json, const std::string& op, const char* key) {
  const auto it = json.find(key);
  if (it == json.end()) refuse(op, std::string(key) + " is missing");
  if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > std::numeric_limits<int>::max())
    refuse(op, std::string(key) + " must be a whole number, 0 or more");
  return it->get<int>();
}

void requireObject(const nlohmann::json& json, const std::string& op) {
  if (!json.is_object()) refuse(op, "not an object");
}

}  // namespace

void from_json(const nlohmann::json& json, SplitPlanArgs& args) {
  requireObject(json, "split-plan");
  args.spec = textField(json, "split-plan", "spec", true);
  args.pageCount = wholeNumberField(json, "split-plan", "pageCount");
}

Envelope runSplitPlan(const SplitPlanArgs& args, const EnvelopeView&, JobControl&) {
  const pages::SplitRangeSpec spec = pages::parseSplitRangeSpec(args.spec, args.pageCount);
  Envelope reply;
  if (std::string problem = pages::describeSplitRangeProblem(spec, args.pageCount); !problem.empty()) {
    reply.header["problem"] = std::move(problem);
    return reply;
  }
  reply.header["ranges"] = nlohmann::json::array();
  for (const auto& range : spec.ranges) reply.header["ranges"].push_back({range.first, range.last});
  return reply;
}

void from_json(const nlohmann::json& json, SplitArgs& args) {
  const std::string op = "split";
  requireObject(json, op);
  if (!json.contains("pdf")) refuse(op, "pdf is missing");
  args.pdf = json.at("pdf");
  const std::string mode = textField(json, op, "mode", true);
  if (mode == "single") {
    args.request.kind = pages::SplitKind::single;
  } else if (mode == "ranges") {
    args.request.kind = pages::SplitKind::ranges;
    args.request.rangeText = textField(json, op, "spec", true);
  } else if (mode == "every") {
    args.request.kind = pages::SplitKind::interval;
    args.request.interval = wholeNumberField(json, op, "every");
  } else {
    refuse(op, "mode must be \"ranges\", \"every\" or \"single\"");
  }
  args.request.baseName = textField(json, op, "baseName", false);
  if (json.contains("namePattern") && !json.at("namePattern").is_null())
    args.request.namePattern = textField(json, op, "namePattern", true);
}

Envelope runSplit(const SplitArgs& args, const EnvelopeView& request, JobControl& job) {
  job.report(0, "Splitting...");
  pages::SplitOutput output = pages::executeSplit(request.blob(args.pdf), args.request);
  Envelope reply;
  reply.header["name"] = output.name;
  reply.header["kind"] = output.archive ? "zip" : "pdf";
  reply.header["partCount"] = output.partCount;
  reply.header["file"] = reply.addBlob(std::move(output.file));
  job.report(1, "Splitting...");
  return reply;
}

}  // namespace corvex::service
