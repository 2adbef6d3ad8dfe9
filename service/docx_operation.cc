#include "service/docx_operation.h"

#include "core/convert/docx/docx_export.h"
#include "service/argument_fields.h"

namespace corvex::service {

void from_json(const nlohmann::json& json, ConvertDocxArgs& args) {
  const std::string op = "convert-docx";
  requireObject(json, op);
  if (!json.contains("pdf") || json.at("pdf").is_null()) refuseArguments(op, "pdf is missing");
  args.pdf = json.at("pdf");
}

Envelope runConvertDocx(const ConvertDocxArgs& args, const EnvelopeView& request, JobControl& job) {
  job.throwIfCancelled();
  convert::DocxExportResult result = convert::convertPdfDataToDocx(
      request.blob(args.pdf), {.pageDone =
                                   [&job](std::size_t done, std::size_t total, const std::string& text) {
                                     if (!job.cancelled()) job.report(static_cast<double>(done) / static_cast<double>(total), text);
                                   },
                               .cancelled = [&job] { return job.cancelled(); }});
  Envelope reply;
  reply.header["paragraphs"] = result.paragraphs;
  reply.header["images"] = result.images;
  reply.header["pageCount"] = result.pageCount;
  reply.header["warnings"] = std::move(result.warnings);
  reply.header["docx"] = reply.addBlob(std::move(result.docx));
  return reply;
}

}  // namespace corvex::service
