/*
 * Parses and runs the signing operations. They build a certificate's to-be-signed part from a
 * common name, public key and start time, assemble it with a signature, prepare a PDF for signing,
 * insert an external signature with its certificate, and verify a PDF's signatures. Each parser
 * uses the shared field helpers; each handler resolves blob references from the request and
 * returns results as new blobs. No private key passes through these handlers: signatures arrive as
 * blobs from the caller.
 */
#include "service/signing_operations.h"

#include "core/signing/certificate.h"
#include "core/signing/document_signing.h"
#include "core/signing/signature_placement.h"
#include "core/signing/signature_verification.h"
#include "service/argument_fields.h"

namespace corvex::service {
void from_json(const nlohmann::json& json, CertificateTbsArgs& args) {
  const std::string op = "signing-certificate-tbs";
  requireObject(json, op);
  args.commonName = textField(json, op, "commonName", true);
  // A present but empty common name is refused after it is read.
  if (args.commonName.empty()) refuseArguments(op, "commonName must not be empty");
  args.publicKey = blobField(json, op, "publicKey");
  args.notBefore = textField(json, op, "notBefore", true);
}

// Never reports progress, so once running it finishes regardless of any cancel request.
Envelope runCertificateTbs(const CertificateTbsArgs& args, const EnvelopeView& request, JobControl&) {
  Envelope reply;
  reply.header["tbs"] = reply.addBlob(signing::buildCertificateTbs(args.commonName, request.blob(args.publicKey), args.notBefore));
  return reply;
}

void from_json(const nlohmann::json& json, CertificateAssembleArgs& args) {
  const std::string op = "signing-certificate-assemble";
  requireObject(json, op);
  args.tbs = blobField(json, op, "tbs");
  args.signature = blobField(json, op, "signature");
}

Envelope runCertificateAssemble(const CertificateAssembleArgs& args, const EnvelopeView& request, JobControl&) {
  Envelope reply;
  reply.header["certificate"] = reply.addBlob(signing::assembleCertificate(request.blob(args.tbs), request.blob(args.signature)));
  return reply;
}

void from_json(const nlohmann::json& json, SignPrepareArgs& args) {
  const std::string op = "sign-prepare";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  args.signerName = textField(json, op, "signerName", true);
  args.reason = textField(json, op, "reason", false);
  args.location = textField(json, op, "location", false);
  args.signingTime = textField(json, op, "signingTime", true);
}

Envelope runSignPrepare(const SignPrepareArgs& args, const EnvelopeView& request, JobControl& job) {
  // Only a starting report, which can throw a pending cancellation; there is no final report, so a
  // later cancel does not discard the prepared result.
  job.report(0, "Preparing the signature...");
  signing::PreparedSignature prepared = signing::prepareSignature(
      request.blob(args.pdf),
      {.signerName = args.signerName, .reason = args.reason, .location = args.location, .signingTime = args.signingTime});
  Envelope reply;
  // The byte range is returned as JSON next to the two blobs, the prepared PDF and the data the
  // caller signs.
  reply.header["byteRange"] = prepared.byteRange;
  reply.header["pdf"] = reply.addBlob(std::move(prepared.pdf));
  reply.header["signedData"] = reply.addBlob(std::move(prepared.signedData));
  return reply;
}

void from_json(const nlohmann::json& json, SignFinishArgs& args) {
  const std::string op = "sign-finish";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  args.certificate = blobField(json, op, "certificate");
  args.signature = blobField(json, op, "signature");
}

Envelope runSignFinish(const SignFinishArgs& args, const EnvelopeView& request, JobControl&) {
  Envelope reply;
  reply.header["pdf"] =
      reply.addBlob(signing::finishExternalSignature(request.blob(args.pdf), request.blob(args.certificate), request.blob(args.signature)));
  return reply;
}

void from_json(const nlohmann::json& json, VerifySignaturesArgs& args) {
  const std::string op = "verify-signatures";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
}

Envelope runVerifySignatures(const VerifySignaturesArgs& args, const EnvelopeView& request, JobControl&) {
  Envelope reply;
  // The whole header is replaced by the verification report; the reply carries no blobs.
  reply.header = signing::signatureReportJson(signing::verifySignatures(request.blob(args.pdf)));
  return reply;
}

}  // namespace corvex::service
