/*
 * Produces the CMS SignedData for a detached signature in two ways. One wraps by hand a raw RSA
 * signature made outside this code, and the other has OpenSSL's CMS_sign make the whole structure
 * with a private key. signatureMatches checks a raw signature against a certificate's key.
 * buildDetachedSignedData does not check the signature value itself, and document_signing calls
 * signatureMatches before it wraps one.
 */
#include "core/signing/cms_signed_data.h"

#include "core/signing/der_writer.h"
#include "core/signing/openssl_handles.h"
#include "core/util/error.h"

namespace corvex::signing {
namespace {

constexpr const char* OID_SIGNED_DATA = "1.2.840.113549.1.7.2";
constexpr const char* OID_DATA = "1.2.840.113549.1.7.1";
constexpr const char* OID_SHA256 = "2.16.840.1.101.3.4.2.1";
constexpr const char* OID_SHA256_WITH_RSA = "1.2.840.113549.1.1.11";

}  // namespace

std::vector<uint8_t> buildDetachedSignedData(std::span<const uint8_t> certificateDer, std::span<const uint8_t> signature) {
  X509Handle certificate = parseCertificate(certificateDer);
  if (!certificate) throw Error("The certificate could not be read.");
  // The issuer as the certificate carries it: OpenSSL keeps a parsed name's own encoding.
  const std::vector<uint8_t> issuer = encodeDer(X509_get_issuer_name(certificate.get()), i2d_X509_NAME);
  // The serial is re-encoded whole, tag included, so issuer and serial form the SignerInfo's
  // IssuerAndSerialNumber.
  const std::vector<uint8_t> serial = encodeDer(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER);
  const der::Bytes sha256 = der::algorithmWithNull(OID_SHA256);
  // With no signed attributes, the signature value is taken directly over the data, and that is
  // what signatureMatches checks.
  const der::Bytes signerInfo = der::sequence(
      {der::integer(1), der::sequence({issuer, serial}), sha256, der::algorithmWithNull(OID_SHA256_WITH_RSA), der::octetString(signature)});
  // The encapsulated content holds only the id-data type and no content, which makes it detached.
  // The certificate's own DER becomes the content of [0], the certificates field.
  const der::Bytes signedData = der::sequence({der::integer(1), der::set({sha256}), der::sequence({der::objectIdentifier(OID_DATA)}),
                                               der::implicitConstructed(0, certificateDer), der::set({signerInfo})});
  return der::sequence({der::objectIdentifier(OID_SIGNED_DATA), der::explicitTag(0, signedData)});
}

std::vector<uint8_t> signDetachedWithKey(X509* certificate, EVP_PKEY* key, STACK_OF(X509) * chain, std::span<const uint8_t> data) {
  BioHandle input = memoryReader(data);
  // CMS_DETACHED leaves the data out, CMS_BINARY keeps its bytes from being translated as text,
  // and CMS_NOSMIMECAP omits the S/MIME capabilities attribute.
  CmsHandle cms(CMS_sign(certificate, key, chain, input.get(), CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
  if (!cms) throw Error("The document could not be signed with this certificate's key: " + lastOpenSslReason() + ".");
  return encodeDer(cms.get(), i2d_CMS_ContentInfo);
}

bool signatureMatches(X509* certificate, std::span<const uint8_t> data, std::span<const uint8_t> signature) {
  KeyHandle key(X509_get_pubkey(certificate));
  DigestContextHandle context(EVP_MD_CTX_new());
  // A missing key or context, or any failed step, gives false; the error queue is cleared either
  // way.
  const bool matches = key && context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                       EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
  ERR_clear_error();
  return matches;
}

}  // namespace corvex::signing
