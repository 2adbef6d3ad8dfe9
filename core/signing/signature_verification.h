#pragma once

// Checking every signature of a document: do the signed bytes still match the CMS signature,
// do the ranges cover the whole file but the signature itself, and who signed. Certificate
// trust is not judged: the report says so instead of claiming it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/signing/certificate.h"

namespace corvex::signing {

inline constexpr const char* NO_SIGNATURES_WARNING = "No PDF signatures were found in the input document.";
inline constexpr const char* LOCAL_CHECK_WARNING =
    "Integrity was checked locally; certificate trust was not established without an explicit trust store.";
inline constexpr const char* SELF_SIGNED_WARNING =
    "The signer's certificate is self-signed: it proves the document is unchanged since signing, not who signed it.";

struct SignatureCheck {
  int index = 0;  // from 1, in file order
  std::array<int64_t, 4> byteRange{};
  bool integrityValid = false;
  bool coversWholeFile = false;  // the ranges cover everything but the Contents string
  std::optional<CertificateSummary> certificate;
  std::optional<std::string> signedAt;  // the signature dictionary's /M
  std::vector<std::string> errors;
};

struct SignatureReport {
  std::vector<SignatureCheck> signatures;
  bool allValid = false;  // at least one signature, and every one intact
  std::vector<std::string> warnings;
};

SignatureReport verifySignatures(std::span<const uint8_t> pdf);

// {signatures: [{index, byteRange, integrityValid, trusted: null, coversWholeFile, certificate:
// {subject, issuer, notBefore, notAfter} | null, signer, selfSigned, signedAt, errors}], allValid,
// warnings}
nlohmann::json signatureReportJson(const SignatureReport& report);

}  // namespace corvex::signing
