/*
 * Reads the PDF blob reference and converts the document to Word. conversionProgress(job) supplies
 * per-page progress and cancellation. The result comes back as a docx blob with paragraph, image
 * and page counts.
 */
#include "service/docx_operation.h"

#include "core/convert/docx/docx_export.h"
#include "service/argument_fields.h"
#include "service/conversion_progress.h"

namespace corvex::service {

void from_json(const nlohmann::json& json, ConvertDocxArgs& args) {
  const std::string op = "convert-docx";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
}

Envelope runConvertDocx(const ConvertDocxArgs& args, const EnvelopeView& request, JobControl& job) {
  // A job cancelled before conversion stops here, before the PDF blob is read at all.
  job.throwIfCancelled();
  convert::DocxExportResult result = convert::convertPdfDataToDocx(request.blob(args.pdf), conversionProgress(job));
  Envelope reply;
  reply.header["paragraphs"] = result.paragraphs;
  reply.header["images"] = result.images;
  reply.header["pageCount"] = result.pageCount;
  reply.header["warnings"] = std::move(result.warnings);
  reply.header["docx"] = reply.addBlob(std::move(result.docx));
  return reply;
}

}  // namespace corvex::service
