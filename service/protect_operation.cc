/*
 * Parses and runs the encrypt operation. The parser requires an object with a pdf blob reference
 * and a non-empty password; the handler encrypts the referenced bytes and returns them as the
 * reply's only blob.
 */
#include "service/protect_operation.h"

#include "core/protect/password_protection.h"
#include "service/argument_fields.h"

namespace corvex::service {

void from_json(const nlohmann::json& json, EncryptArgs& args) {
  const std::string op = "encrypt";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  args.password = textField(json, op, "password", true);
  // Refused before any PDF bytes are read.
  if (args.password.empty()) refuseArguments(op, "password is empty");
}

Envelope runEncrypt(const EncryptArgs& args, const EnvelopeView& request, JobControl& job) {
  job.report(0, "Protecting PDF...");
  Envelope reply;
  reply.header["pdf"] =
      reply.addBlob(protect::applyPasswordProtectionToBytes(request.blob(args.pdf), args.password, {.debugLabel = "encrypt"}));
  job.report(1, "Protecting PDF...");
  return reply;
}

}  // namespace corvex::service
