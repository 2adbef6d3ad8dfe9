#pragma once

// The signer's self-signed certificate, built in two steps so the private key never has to be
// here: the core writes the to-be-signed part, the key's owner signs it, and the core puts the
// signature and the part together.

#include <openssl/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvex::signing {

// The DER TBSCertificate: X.509 v3, 16 random serial bytes, sha256WithRSAEncryption, issuer =
// subject = CN=<commonName>, O=CorvexPDF (both UTF8String), valid from `notBefore` (ISO 8601
// such as "2026-12-15T05:30:00.000Z") to the same moment one year later, the given RSA
// SubjectPublicKeyInfo, and one critical keyUsage extension (digitalSignature).
std::vector<uint8_t> buildCertificateTbs(const std::string& commonName, std::span<const uint8_t> publicKeyInfo,
                                         const std::string& notBefore);

// The DER Certificate of a TBSCertificate and its sha256WithRSAEncryption signature value.
// Refuses a part that does not make a readable certificate.
std::vector<uint8_t> assembleCertificate(std::span<const uint8_t> tbs, std::span<const uint8_t> signature);

// What a report says of a certificate.
struct CertificateSummary {
  std::string subject;                   // "2.5.4.3=Name, 2.5.4.10=CorvexPDF"
  std::string issuer;                    // as the subject
  std::optional<std::string> notBefore;  // ISO 8601 in UTC, as JavaScript's toISOString writes it
  std::optional<std::string> notAfter;
  std::optional<std::string> commonName;  // the subject's first CN
  bool selfSigned = false;                // issued by itself and signed by its own key
};

CertificateSummary summarizeCertificate(X509* certificate);

}  // namespace corvex::signing
