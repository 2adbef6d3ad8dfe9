/*
 * Passes the whole argument object through, because the core reads the import record only once it
 * has the request's blobs. It runs the import and replies either with a password prompt or with
 * the combined PDF and its counts.
 */
#include "service/import_operation.h"

#include "core/pages/import_documents.h"

namespace corvex::service {

void from_json(const nlohmann::json& json, ImportArgs& args) {
  // Only the object shape is checked here; the fields are validated by importRequestFromJson.
  if (!json.is_object()) throw Error("Invalid arguments for import: not an object.");
  args.header = json;
}

Envelope runImport(const ImportArgs& args, const EnvelopeView& request, JobControl& job) {
  // Malformed arguments fail here, before the first progress report.
  const pages::ImportRequest importRequest = pages::importRequestFromJson(args.header, request.blobs);
  job.report(0, "Loading Files");
  pages::ImportResult result = pages::importDocuments(importRequest);
  Envelope reply;
  // A password prompt returns early, with no pdf blob and no final progress report.
  if (result.passwordRequired) {
    reply.header["passwordRequired"] = {{"file", result.passwordRequired->file},
                                        {"name", result.passwordRequired->name},
                                        {"incorrect", result.passwordRequired->incorrect}};
    return reply;
  }
  reply.header["pdf"] = reply.addBlob(std::move(result.pdf));
  reply.header["pageCount"] = result.pageCount;
  reply.header["addedPages"] =
      result.addedPages ? nlohmann::json::array({result.addedPages->first, result.addedPages->second}) : nlohmann::json::array();
  reply.header["repaired"] = result.repaired;
  reply.header["skipped"] = result.skipped;
  reply.header["warnings"] = result.warnings;
  job.report(1, "Loading Files");
  return reply;
}

}  // namespace corvex::service
