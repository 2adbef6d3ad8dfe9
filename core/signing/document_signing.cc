/*
 * Signs a PDF in one of two ways and returns the finished file. finishExternalSignature takes a
 * document already prepared with an open placeholder and a raw signature computed elsewhere; it
 * checks the signature, wraps it in CMS and writes it in. signWithPkcs12 opens a PKCS #12 file,
 * prepares the placeholder itself and lets OpenSSL make the CMS. Both end in
 * fillSignatureContents, and formatPdfDate writes the signing time put into the fields.
 */
#include "core/signing/document_signing.h"

#include <cstdio>
#include <ctime>

#include "core/signing/byte_ranges.h"
#include "core/signing/certificate.h"
#include "core/signing/cms_signed_data.h"
#include "core/signing/openssl_handles.h"
#include "core/signing/signature_placement.h"
#include "core/util/error.h"

namespace corvex::signing {
namespace {

constexpr const char* WRONG_PASSWORD = "The certificate password is incorrect.";
constexpr const char* DAMAGED_FILE = "The certificate file is damaged or is not a PKCS #12 (.p12 or .pfx) file.";

// Whether the CMS verifies over the data, as a reader would check it.
bool cmsVerifies(std::span<const uint8_t> cms, std::span<const uint8_t> data) {
  // Only the signature and the digest of the detached data are checked. CMS_NO_SIGNER_CERT_VERIFY
  // skips building a chain to a trusted root, and no store is given.
  const unsigned char* cursor = cms.data();
  CmsHandle parsed(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(cms.size())));
  BioHandle content = memoryReader(data);
  const bool verifies = parsed && CMS_verify(parsed.get(), nullptr, nullptr, content.get(), nullptr,
                                             CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY | CMS_DETACHED) == 1;
  ERR_clear_error();
  return verifies;
}

// Owns the three objects PKCS12_parse hands back and frees them through their handles.
struct Credentials {
  X509Handle certificate;
  KeyHandle key;
  CertificateStackHandle chain;
};

Credentials readPkcs12(std::span<const uint8_t> file, const std::string& password) {
  const unsigned char* cursor = file.data();
  Pkcs12Handle pkcs12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(file.size())));
  if (!pkcs12) {
    ERR_clear_error();
    throw Error(DAMAGED_FILE);
  }
  // An empty password is tried both as the empty string and as no password, as tools differ.
  const char* pass = password.c_str();
  // A file with no MAC skips this check and is parsed with the password as given; the length -1
  // has OpenSSL measure the text.
  if (PKCS12_mac_present(pkcs12.get()) && PKCS12_verify_mac(pkcs12.get(), pass, -1) != 1) {
    if (!password.empty() || PKCS12_verify_mac(pkcs12.get(), nullptr, 0) != 1) {
      ERR_clear_error();
      throw Error(WRONG_PASSWORD);
    }
    // The empty password matched only as no password, so parsing must use the same form to
    // decrypt.
    pass = nullptr;
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  // PKCS12_parse gives its outputs to the caller, and they are wrapped at once below. On failure,
  // its reason is read from the error queue before the message is built.
  if (PKCS12_parse(pkcs12.get(), pass, &key, &certificate, &chain) != 1) {
    const std::string reason = lastOpenSslReason();
    throw Error("The certificate file could not be opened" + (reason.empty() ? std::string() : ": " + reason) + ".");
  }
  Credentials credentials{X509Handle(certificate), KeyHandle(key), CertificateStackHandle(chain)};
  if (!credentials.key || !credentials.certificate)
    throw Error("The certificate file holds no private key with its certificate to sign with.");
  // A key and certificate that do not pair are refused here, before any document bytes are
  // touched.
  if (X509_check_private_key(credentials.certificate.get(), credentials.key.get()) != 1) {
    ERR_clear_error();
    throw Error("The certificate file's private key does not belong to its certificate.");
  }
  return credentials;
}

}  // namespace

std::vector<uint8_t> finishExternalSignature(std::span<const uint8_t> preparedPdf, std::span<const uint8_t> certificate,
                                             std::span<const uint8_t> signature) {
  // Every check comes before the file is written. The raw signature is checked alone, so a wrong
  // key or wrong bytes get their own message. Then the built CMS is checked the way a reader would
  // check it.
  const OpenPlaceholder placeholder = findOpenPlaceholder(preparedPdf);
  X509Handle parsed = parseCertificate(certificate);
  if (!parsed) throw Error("The certificate could not be read.");
  // These are the bytes the external signer had to sign: the file outside the placeholder's gap.
  const std::vector<uint8_t> data = signedBytes(preparedPdf, placeholder.byteRange);
  if (!signatureMatches(parsed.get(), data, signature))
    throw Error("The signature does not verify against the certificate's key and the signed bytes of the document.");
  const std::vector<uint8_t> cms = buildDetachedSignedData(certificate, signature);
  if (!cmsVerifies(cms, data)) throw Error("The signature structure could not be verified.");
  return fillSignatureContents(preparedPdf, placeholder, cms);
}

std::vector<uint8_t> signWithPkcs12(std::span<const uint8_t> pdf, std::span<const uint8_t> pkcs12, const std::string& password,
                                    const Pkcs12Signing& signing) {
  Credentials credentials = readPkcs12(pkcs12, password);
  const CertificateSummary summary = summarizeCertificate(credentials.certificate.get());
  const SignatureFields fields{.signerName = summary.commonName.value_or(summary.subject),
                               .reason = signing.reason,
                               .location = signing.location,
                               .signingTime = formatPdfDate(std::chrono::system_clock::now())};
  // Any /ByteRange anywhere in the bytes, even an unfinished one, counts as an earlier signature.
  const PlacementMode mode = findByteRanges(pdf).empty() ? PlacementMode::wholeSave : PlacementMode::incrementalUpdate;
  const PreparedSignature prepared = prepareSignature(pdf, fields, mode);
  const std::vector<uint8_t> cms =
      signDetachedWithKey(credentials.certificate.get(), credentials.key.get(), credentials.chain.get(), prepared.signedData);
  // The placeholder is named here by the prepared byte range alone.
  return fillSignatureContents(prepared.pdf, {.byteRange = prepared.byteRange}, cms);
}

std::string formatPdfDate(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_gmtoff counts seconds east of UTC. It becomes minutes, and the magnitude is then written as
  // hours and minutes, so -19800 seconds is written as -05'30' and zero as +00'00'.
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  char text[96];
  std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace corvex::signing
