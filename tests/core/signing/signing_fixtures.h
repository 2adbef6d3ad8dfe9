#pragma once

// What a signer outside the core has: an RSA key (as the page's crypto service holds one), the
// signatures it makes, a PKCS #12 file around a self-signed certificate; and pdfsig's view of a
// signed file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/signing/openssl_handles.h"

namespace corvex::testing {

signing::KeyHandle makeRsaKey();
// The SubjectPublicKeyInfo DER, as WebCrypto's exportKey("spki") gives it.
std::vector<uint8_t> publicKeyInfo(EVP_PKEY* key);
// RSASSA-PKCS1-v1_5 with SHA-256.
std::vector<uint8_t> signSha256(EVP_PKEY* key, std::span<const uint8_t> data);
// A PKCS #12 file with a new key and a self-signed certificate for `commonName`.
std::vector<uint8_t> makePkcs12(const std::string& commonName, const std::string& password);

// What pdfsig says of each signature, in order.
struct PdfsigSignature {
  bool valid = false;          // "Signature is Valid."
  bool wholeDocument = false;  // "Total document signed"
  std::string commonName;
};
std::vector<PdfsigSignature> pdfsigSignatures(std::span<const uint8_t> pdf);

}  // namespace corvex::testing
