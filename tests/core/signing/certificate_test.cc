// The self-signed certificate made in two steps: the core writes the part to be signed, the
// key's owner signs it, the core assembles; read back with OpenSSL.

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include "core/signing/certificate.h"
#include "core/util/error.h"
#include "tests/core/signing/signing_fixtures.h"

namespace corvex::signing {
namespace {

// Runs `action` and returns the message of the Error it throws, or "no refusal" when it returns
// normally. Exceptions of any other type pass through and fail the test.
std::string refusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "no refusal";
}

// Follows the two-step order. The core builds the to-be-signed part from the name, the key's
// SubjectPublicKeyInfo and the start time. The key signs exactly those bytes with SHA-256, and the
// core joins the part and the signature.
std::vector<uint8_t> makeCertificate(EVP_PKEY* key, const std::string& name, const std::string& notBefore) {
  const auto tbs = buildCertificateTbs(name, testing::publicKeyInfo(key), notBefore);
  return assembleCertificate(tbs, testing::signSha256(key, tbs));
}

TEST(SelfSignedCertificate, CarriesTheSignerTheKeyAndOneYearOfValidity) {
  struct Case {
    std::string name;
    std::string notBefore;
    std::string expectedNotBefore;
    std::string expectedNotAfter;
  };
  // notAfter is one year after notBefore. 2028-02-29 has no match in 2029, so it lands on 03-01. A
  // +01:00 offset is converted to UTC, turning 06:30 into 05:30Z, and a time given without
  // milliseconds comes back with .000.
  const Case cases[] = {
      {"Ada Lovelace", "2026-12-15T05:30:00.000Z", "2026-12-15T05:30:00.000Z", "2027-12-15T05:30:00.000Z"},
      {"Łukasz Żółć", "2028-02-29T23:59:59Z", "2028-02-29T23:59:59.000Z", "2029-03-01T23:59:59.000Z"},
      {"Grace", "2049-06-01T00:00:00.000Z", "2049-06-01T00:00:00.000Z", "2050-06-01T00:00:00.000Z"},
      {"Offset", "2026-12-15T06:30:00.000+01:00", "2026-12-15T05:30:00.000Z", "2027-12-15T05:30:00.000Z"},
  };
  KeyHandle key = testing::makeRsaKey();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notBefore);
    const auto der = makeCertificate(key.get(), c.name, c.notBefore);
    X509Handle certificate = parseCertificate(der);
    ASSERT_TRUE(certificate);
    // X509_get_version counts from 0, so a value of 2 means an X.509 v3 certificate.
    EXPECT_EQ(X509_get_version(certificate.get()), 2);
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.get());
    // Each case must carry a serial that is 16 bytes long.
    EXPECT_EQ(ASN1_STRING_length(serial), 16);
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_sha256WithRSAEncryption);
    const CertificateSummary summary = summarizeCertificate(certificate.get());
    EXPECT_EQ(summary.subject, "2.5.4.3=" + c.name + ", 2.5.4.10=CorvexPDF");
    EXPECT_EQ(summary.issuer, summary.subject);
    EXPECT_EQ(summary.notBefore, c.expectedNotBefore);
    EXPECT_EQ(summary.notAfter, c.expectedNotAfter);
    EXPECT_TRUE(summary.selfSigned);
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    // Every name entry must be a UTF8String, so names with non-ASCII letters keep them.
    for (int k = 0; k < X509_NAME_entry_count(subject); ++k)
      EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, k))), V_ASN1_UTF8STRING);
    KeyHandle inCertificate(X509_get_pubkey(certificate.get()));
    // The key inside the certificate must be the very key that signed it.
    EXPECT_EQ(EVP_PKEY_eq(inCertificate.get(), key.get()), 1);
    // There must be exactly one extension: a critical key usage that allows digital signature
    // alone.
    ASSERT_EQ(X509_get_ext_count(certificate.get()), 1);
    X509_EXTENSION* extension = X509_get_ext(certificate.get(), 0);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), NID_key_usage);
    EXPECT_EQ(X509_EXTENSION_get_critical(extension), 1);
    EXPECT_EQ(X509_get_key_usage(certificate.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));
  }
}

TEST(SelfSignedCertificate, TwoCertificatesGetDifferentSerials) {
  KeyHandle key = testing::makeRsaKey();
  X509Handle first = parseCertificate(makeCertificate(key.get(), "A", "2026-01-01T00:00:00Z"));
  X509Handle second = parseCertificate(makeCertificate(key.get(), "A", "2026-01-01T00:00:00Z"));
  // The same key, name and time used twice still give different serials, so the serial is not
  // derived from these inputs alone.
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(first.get()), X509_get0_serialNumber(second.get())), 0);
}

TEST(SelfSignedCertificate, RefusesPartsThatDoNotMakeACertificate) {
  KeyHandle key = testing::makeRsaKey();
  KeyHandle ecKey(EVP_EC_gen("P-256"));
  const auto tbs = buildCertificateTbs("Ada", testing::publicKeyInfo(key.get()), "2026-12-15T05:30:00.000Z");
  const auto signature = testing::signSha256(key.get(), tbs);
  // Dropping the last 10 bytes leaves a to-be-signed part that no longer parses.
  std::vector<uint8_t> truncated(tbs.begin(), tbs.end() - 10);
  std::vector<uint8_t> otherSignature = signature;
  // Flipping one bit of a genuine signature makes it fail against the key named in the
  // to-be-signed part, which is the refusal expected below.
  otherSignature[10] ^= 0x01;
  struct Case {
    std::string name;
    std::function<void()> action;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"truncated tbs", [&] { assembleCertificate(truncated, signature); }, "The certificate's to-be-signed part could not be read."},
      {"not DER",
       [&] {
         assembleCertificate(std::vector<uint8_t>{'h', 'i'}, signature);
       },
       "The certificate's to-be-signed part could not be read."},
      {"signature by another key", [&] { assembleCertificate(tbs, otherSignature); },
       "The certificate's signature does not match its public key."},
      {"not ISO time", [&] { buildCertificateTbs("Ada", testing::publicKeyInfo(key.get()), "15.12.2026"); },
       "The certificate's start time must be ISO 8601 text such as 2026-12-15T05:30:00.000Z."},
      {"EC key", [&] { buildCertificateTbs("Ada", testing::publicKeyInfo(ecKey.get()), "2026-12-15T05:30:00.000Z"); },
       "The public key must be an RSA key."},
      {"no key",
       [&] {
         // These two bytes hold no algorithm and no key, so the refusal says the key info cannot
         // be read rather than that it is not RSA.
         buildCertificateTbs("Ada", std::vector<uint8_t>{0x30, 0x00}, "2026-12-15T05:30:00.000Z");
       },
       "The public key could not be read: it must be a DER SubjectPublicKeyInfo."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(c.action), c.refusal) << c.name;
}

}  // namespace
}  // namespace corvex::signing
