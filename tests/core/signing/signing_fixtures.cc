/*
 * These helpers hold what a signer outside the core would have: an RSA key, its public key as
 * SubjectPublicKeyInfo DER, SHA-256 signatures over given bytes, and a PKCS #12 bundle around a
 * self-signed certificate. pdfsigSignatures runs the pdfsig program on a temporary copy of a file
 * and condenses its text report into one record per signature. Failures throw std::runtime_error,
 * not the core's Error.
 */
#include "tests/core/signing/signing_fixtures.h"

#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <sstream>
#include <stdexcept>

#include "tests/core/support/pdf_fixtures.h"

namespace corvex::testing {

signing::KeyHandle makeRsaKey() {
  signing::KeyHandle key(EVP_RSA_gen(2048));
  if (!key) throw std::runtime_error("no RSA key");
  return key;
}

std::vector<uint8_t> publicKeyInfo(EVP_PKEY* key) { return signing::encodeDer(key, i2d_PUBKEY); }

std::vector<uint8_t> signSha256(EVP_PKEY* key, std::span<const uint8_t> data) {
  signing::DigestContextHandle context(EVP_MD_CTX_new());
  // Signing runs twice. The first call, with no buffer, reports the largest signature length, and
  // the second writes the signature. The resize then keeps the length actually used.
  size_t length = 0;
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1)
    throw std::runtime_error("cannot sign");
  std::vector<uint8_t> signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1) throw std::runtime_error("cannot sign");
  signature.resize(length);
  return signature;
}

std::vector<uint8_t> makePkcs12(const std::string& commonName, const std::string& password) {
  signing::KeyHandle key = makeRsaKey();
  signing::X509Handle certificate(X509_new());
  X509_set_version(certificate.get(), 2);
  // The serial is fixed, and one name serves as both subject and issuer. Validity runs from now
  // for 30 days, that is 60 * 60 * 24 * 30 = 2,592,000 seconds.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 4242);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(certificate.get(), key.get());
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) throw std::runtime_error("cannot sign certificate");
  // The key and the certificate are bundled under the friendly name "signer" and protected by
  // `password`.
  std::unique_ptr<PKCS12, signing::OpenSslFree<PKCS12_free>> pkcs12(
      PKCS12_create(password.c_str(), "signer", key.get(), certificate.get(), nullptr, 0, 0, 0, 0, 0));
  if (!pkcs12) throw std::runtime_error("cannot make PKCS #12");
  return signing::encodeDer(pkcs12.get(), i2d_PKCS12);
}

std::vector<PdfsigSignature> pdfsigSignatures(std::span<const uint8_t> pdf) {
  TempFile file(pdf);
  std::istringstream output(runProgram({"pdfsig", file.path()}));
  std::vector<PdfsigSignature> signatures;
  for (std::string line; std::getline(output, line);) {
    // A line starting with "Signature #" opens a new record. Lines before the first record are
    // skipped, and each later line can only set fields of the newest record.
    if (line.rfind("Signature #", 0) == 0) signatures.emplace_back();
    if (signatures.empty()) continue;
    if (line.find("Signature Validation: Signature is Valid.") != std::string::npos) signatures.back().valid = true;
    if (line.find("Total document signed") != std::string::npos) signatures.back().wholeDocument = true;
    // 32 is the length of "Signer Certificate Common Name: ", so the rest of the line is the name.
    if (const auto at = line.find("Signer Certificate Common Name: "); at != std::string::npos)
      signatures.back().commonName = line.substr(at + 32);
  }
  return signatures;
}

}  // namespace corvex::testing
