/*
 * Reads the `compress` arguments and runs the structural compressor on the request's PDF blob,
 * with the compressor's progress and cancellation tied to the job. An engine error is thrown again
 * with whatever report the run had filled in before it failed. On success the reply carries the
 * compressed bytes as blob 0, plus the warnings and the report.
 */
#include "service/compress_operation.h"

#include "core/engine/optimize/compression_run.h"
#include "service/argument_fields.h"

namespace corvex::service {

void from_json(const nlohmann::json& json, CompressArgs& args) {
  const std::string op = "compress";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  args.compressionLevel = textField(json, op, "compressionLevel", false);
  // An absent or empty level both end up as "ebook".
  if (args.compressionLevel.empty()) args.compressionLevel = "ebook";
}

Envelope runCompress(const CompressArgs& args, const EnvelopeView& request, JobControl& job) {
  const auto input = request.blob(args.pdf);
  job.report(0, "Compressing PDF...");
  nlohmann::ordered_json failedReport;
  engine::optimize::CompressionRun run;
  try {
    run = engine::optimize::compressPdf(input, args.compressionLevel,
                                        {.progress = [&job](double fraction, const std::string& text) { job.report(fraction, text); },
                                         .cancelled = [&job] { return job.cancelled(); }},
                                        &failedReport);
  } catch (const Error& error) {
    // failedReport was handed to compressPdf by pointer, so it holds what the run recorded before
    // the failure; dump then parse turns the ordered_json into a plain json value.
    throw FailureWithFields(error.what(), {{"report", nlohmann::json::parse(failedReport.dump())}});
  }
  Envelope reply;
  reply.header["pdf"] = reply.addBlob(std::move(run.bytes));
  reply.header["warnings"] = std::move(run.warnings);
  // The same ordered_json to json conversion as in the failure path.
  reply.header["report"] = nlohmann::json::parse(run.report.dump());
  job.report(1, "Compressing PDF...");
  return reply;
}

}  // namespace corvex::service
