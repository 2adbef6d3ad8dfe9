#pragma once

// The signing operations of the core service. The page's crypto service holds the private key,
// so the core builds what is to be signed and puts the signatures it gets back into place:
// `signing-certificate-tbs` → `signing-certificate-assemble` for the self-signed certificate,
// `sign-prepare` → `sign-finish` for the document; `verify-signatures` reports every signature.

#include <nlohmann/json.hpp>

#include "service/operations.h"

namespace corvex::service {

// `signing-certificate-tbs`: {commonName, publicKey: {"$blob": i} (SubjectPublicKeyInfo DER),
// notBefore: ISO 8601} → {tbs: {"$blob": 0}}.
struct CertificateTbsArgs {
  std::string commonName;
  nlohmann::json publicKey;
  std::string notBefore;
};
void from_json(const nlohmann::json& json, CertificateTbsArgs& args);
Envelope runCertificateTbs(const CertificateTbsArgs& args, const EnvelopeView& request, JobControl& job);

// `signing-certificate-assemble`: {tbs: blob, signature: blob} → {certificate: {"$blob": 0}}.
struct CertificateAssembleArgs {
  nlohmann::json tbs;
  nlohmann::json signature;
};
void from_json(const nlohmann::json& json, CertificateAssembleArgs& args);
Envelope runCertificateAssemble(const CertificateAssembleArgs& args, const EnvelopeView& request, JobControl& job);

// `sign-prepare`: {pdf: blob, signerName, reason, location, signingTime} → {pdf: {"$blob": 0},
// byteRange: [0, a, b, c], signedData: {"$blob": 1}}.
struct SignPrepareArgs {
  nlohmann::json pdf;
  std::string signerName;
  std::string reason;
  std::string location;
  std::string signingTime;
};
void from_json(const nlohmann::json& json, SignPrepareArgs& args);
Envelope runSignPrepare(const SignPrepareArgs& args, const EnvelopeView& request, JobControl& job);

// `sign-finish`: {pdf: blob (from sign-prepare), certificate: blob (DER), signature: blob} →
// {pdf: {"$blob": 0}}.
struct SignFinishArgs {
  nlohmann::json pdf;
  nlohmann::json certificate;
  nlohmann::json signature;
};
void from_json(const nlohmann::json& json, SignFinishArgs& args);
Envelope runSignFinish(const SignFinishArgs& args, const EnvelopeView& request, JobControl& job);

// `verify-signatures`: {pdf: blob} → the signature report (core/signing/signature_verification.h).
struct VerifySignaturesArgs {
  nlohmann::json pdf;
};
void from_json(const nlohmann::json& json, VerifySignaturesArgs& args);
Envelope runVerifySignatures(const VerifySignaturesArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
