/*
 * Turns the JSON arguments of the split operations into typed requests and runs them through the
 * pages library. `split-plan` parses a range text against a page count and answers either the
 * ranges or a problem sentence. `split` reads the PDF blob, picks the split kind from the mode and
 * returns the produced file as blob 0, with its name, kind and part count. Each from_json fills
 * its argument struct, and the matching run function then works only from those fields and the
 * request's blobs.
 */
#include "service/split_operations.h"

#include "service/argument_fields.h"

namespace corvex::service {

void from_json(const nlohmann::json& json, SplitPlanArgs& args) {
  requireObject(json, "split-plan");
  args.spec = textField(json, "split-plan", "spec", true);
  args.pageCount = wholeNumberField(json, "split-plan", "pageCount");
}

Envelope runSplitPlan(const SplitPlanArgs& args, const EnvelopeView&, JobControl&) {
  const pages::SplitRangeSpec spec = pages::parseSplitRangeSpec(args.spec, args.pageCount);
  Envelope reply;
  // A non-empty problem wins, and the reply then carries only `problem` and no `ranges`, so the
  // caller gets one or the other but never both.
  if (std::string problem = pages::describeSplitRangeProblem(spec, args.pageCount); !problem.empty()) {
    reply.header["problem"] = std::move(problem);
    return reply;
  }
  reply.header["ranges"] = nlohmann::json::array();
  // Each range becomes a two-element array; for example, ranges 1 to 3 and 5 to 5 give
  // [[1,3],[5,5]].
  for (const auto& range : spec.ranges) reply.header["ranges"].push_back({range.first, range.last});
  return reply;
}

void from_json(const nlohmann::json& json, SplitArgs& args) {
  const std::string op = "split";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  const std::string mode = textField(json, op, "mode", true);
  // The mode picks the kind and the one extra field that kind reads: `spec` only for ranges and
  // `every` only for interval, while single reads neither.
  if (mode == "single") {
    args.request.kind = pages::SplitKind::single;
  } else if (mode == "ranges") {
    args.request.kind = pages::SplitKind::ranges;
    args.request.rangeText = textField(json, op, "spec", true);
  } else if (mode == "every") {
    args.request.kind = pages::SplitKind::interval;
    args.request.interval = wholeNumberField(json, op, "every");
  } else {
    // Any other mode, including an empty one, is refused with a sentence naming the three accepted
    // modes.
    refuseArguments(op, "mode must be \"ranges\", \"every\" or \"single\"");
  }
  args.request.baseName = textField(json, op, "baseName", false);
  // namePattern keeps its default when it is absent or null; only a present, non-null value goes
  // through textField.
  if (json.contains("namePattern") && !json.at("namePattern").is_null())
    args.request.namePattern = textField(json, op, "namePattern", true);
  args.request.password = textField(json, op, "password", false);
}

Envelope runSplit(const SplitArgs& args, const EnvelopeView& request, JobControl& job) {
  // Progress steps from 0 straight to 1 around the single executeSplit call, with no reports in
  // between.
  job.report(0, "Splitting...");
  pages::SplitOutput output = pages::executeSplit(request.blob(args.pdf), args.request);
  Envelope reply;
  reply.header["name"] = output.name;
  reply.header["kind"] = output.archive ? "zip" : "pdf";
  reply.header["partCount"] = output.partCount;
  // addBlob appends the bytes and yields the reference stored under `file`; as the reply's first
  // blob it is blob 0, as the header promises.
  reply.header["file"] = reply.addBlob(std::move(output.file));
  job.report(1, "Splitting...");
  return reply;
}

}  // namespace corvex::service
