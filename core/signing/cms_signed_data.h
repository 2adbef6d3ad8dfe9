#pragma once

// CMS SignedData for a detached signature over a document's signed byte ranges.

#include <openssl/x509.h>

#include <cstdint>
#include <span>
#include <vector>

namespace corvex::signing {

// The DER ContentInfo of a SignedData made around a signature computed elsewhere: version 1,
// SHA-256 (NULL parameters), detached data content, the certificate, one version 1 SignerInfo
// naming the certificate by issuer and serial number, no signed or unsigned attributes,
// sha256WithRSAEncryption and the given signature value (RSASSA-PKCS1-v1_5 over the data).
std::vector<uint8_t> buildDetachedSignedData(std::span<const uint8_t> certificateDer, std::span<const uint8_t> signature);

// The DER ContentInfo of a SignedData made here with the key: detached, SHA-256, with the
// signing time and message digest as signed attributes, the certificate and its chain.
std::vector<uint8_t> signDetachedWithKey(X509* certificate, EVP_PKEY* key, STACK_OF(X509) * chain, std::span<const uint8_t> data);

// Whether `signature` is a SHA-256 signature of `data` by the certificate's key.
bool signatureMatches(X509* certificate, std::span<const uint8_t> data, std::span<const uint8_t> signature);

}  // namespace corvex::signing
