/*
 * Builds the to-be-signed part of a self-issued X.509 v3 certificate from a name, an RSA public
 * key and a start time. It joins that part with a signature made outside this code into a full
 * certificate, and it summarises a parsed certificate for a report. The DER is assembled with the
 * der writer, and OpenSSL is used only to read and check keys and certificates.
 * buildCertificateTbs comes first: its output is signed elsewhere and then passed with the
 * signature to assembleCertificate, which refuses the pair unless the certificate verifies against
 * its own public key.
 */
#include "core/signing/certificate.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <regex>

#include "core/signing/der_writer.h"
#include "core/signing/openssl_handles.h"
#include "core/util/error.h"

namespace corvex::signing {
namespace {

constexpr const char* OID_SHA256_WITH_RSA = "1.2.840.113549.1.1.11";
constexpr const char* OID_COMMON_NAME = "2.5.4.3";
constexpr const char* OID_ORGANIZATION = "2.5.4.10";
constexpr const char* OID_KEY_USAGE = "2.5.29.15";
constexpr const char* ORGANIZATION = "CorvexPDF";
constexpr size_t SERIAL_BYTES = 16;

// A UTC moment from ISO 8601 text with a Z or a numeric offset; refuses anything else.
std::tm parseIsoMoment(const std::string& text) {
  // Fixed-width fields only: text without seconds, with a lower-case z or with a space instead of
  // T is refused, and any fraction is matched but dropped.
  static const std::regex pattern(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(Z|([+-])(\d{2}):(\d{2})))");
  std::smatch match;
  if (!std::regex_match(text, match, pattern))
    throw Error("The certificate's start time must be ISO 8601 text such as 2026-12-15T05:30:00.000Z.");
  std::tm moment{};
  moment.tm_year = std::stoi(match[1]) - 1900;
  moment.tm_mon = std::stoi(match[2]) - 1;
  moment.tm_mday = std::stoi(match[3]);
  moment.tm_hour = std::stoi(match[4]);
  moment.tm_min = std::stoi(match[5]);
  moment.tm_sec = std::stoi(match[6]);
  // These checks only cover bounds that the digit counts leave open, so a day such as 30 February
  // passes and timegm carries it into March.
  if (moment.tm_mon > 11 || moment.tm_mday < 1 || moment.tm_mday > 31 || moment.tm_hour > 23 || moment.tm_min > 59 || moment.tm_sec > 60)
    throw Error("The certificate's start time must be ISO 8601 text such as 2026-12-15T05:30:00.000Z.");
  // timegm reads the fields as UTC, so the offset is applied afterwards.
  std::time_t seconds = timegm(&moment);
  if (match[7] != "Z") {
    const long offset = (std::stol(match[9]) * 60 + std::stol(match[10])) * 60;
    // An offset east of UTC is subtracted: 2026-12-15T05:30:00+05:30 gives 2026-12-15T00:00:00Z.
    seconds += match[8] == "+" ? -offset : offset;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return utc;
}

// The same moment one year later; 29 February becomes 1 March, as a JavaScript date does.
std::tm oneYearLater(std::tm moment) {
  // For 2024-02-29T10:00:00Z the year becomes 2025, and timegm turns the nonexistent 29 February
  // into 2025-03-01T10:00:00Z.
  moment.tm_year += 1;
  const std::time_t seconds = timegm(&moment);  // normalises 29 February of a common year
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return utc;
}

// UTCTime up to 2049, GeneralizedTime from 2050 on.
der::Bytes encodeTime(const std::tm& moment) {
  const int year = moment.tm_year + 1900;
  char text[96];
  // Years before 1950 also take GeneralizedTime. For 2026-12-15T05:30:00Z this writes
  // 261215053000Z, thirteen bytes.
  if (year >= 1950 && year < 2050) {
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", year % 100, moment.tm_mon + 1, moment.tm_mday, moment.tm_hour,
                  moment.tm_min, moment.tm_sec);
    return der::element(der::TAG_UTC_TIME, std::span(reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text)));
  }
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", year, moment.tm_mon + 1, moment.tm_mday, moment.tm_hour, moment.tm_min,
                moment.tm_sec);
  return der::element(der::TAG_GENERALIZED_TIME, std::span(reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text)));
}

// One Name serves as both subject and issuer: two single-attribute RDN SETs, CN first and then O.
der::Bytes signerName(const std::string& commonName) {
  return der::sequence({der::set({der::sequence({der::objectIdentifier(OID_COMMON_NAME), der::utf8String(commonName)})}),
                        der::set({der::sequence({der::objectIdentifier(OID_ORGANIZATION), der::utf8String(ORGANIZATION)})})});
}

// 16 random bytes used as the serial's content: the first byte keeps the number positive and
// the encoding minimal.
der::Bytes randomSerial() {
  der::Bytes serial(SERIAL_BYTES);
  if (RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) throw Error("Could not make a random serial number.");
  serial[0] &= 0x7F;
  // A zero first byte is raised to 1, so the content never starts with a redundant 0x00 and always
  // stays 16 bytes.
  if (serial[0] == 0) serial[0] = 0x01;
  return serial;
}

void requireRsaPublicKey(std::span<const uint8_t> publicKeyInfo) {
  const unsigned char* cursor = publicKeyInfo.data();
  KeyHandle key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(publicKeyInfo.size())));
  // d2i_PUBKEY advances the cursor over what it read, so bytes left after the key are refused as
  // well as an unreadable key.
  if (!key || cursor != publicKeyInfo.data() + publicKeyInfo.size())
    throw Error("The public key could not be read: it must be a DER SubjectPublicKeyInfo.");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) throw Error("The public key must be an RSA key.");
}

std::string utf8Value(const ASN1_STRING* value) {
  unsigned char* text = nullptr;
  const int length = ASN1_STRING_to_UTF8(&text, value);
  // A value OpenSSL cannot convert gives an empty string rather than an error.
  if (length < 0) return {};
  std::string out(reinterpret_cast<char*>(text), static_cast<size_t>(length));
  OPENSSL_free(text);
  return out;
}

// "2.5.4.3=Name, 2.5.4.10=CorvexPDF": each attribute's type as an object identifier.
std::string describeName(const X509_NAME* name) {
  std::string out;
  for (int k = 0; k < X509_NAME_entry_count(name); ++k) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, k);
    char oid[128];
    // The flag 1 asks for numeric dotted text instead of a short name such as CN.
    OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
    if (!out.empty()) out += ", ";
    out += std::string(oid) + "=" + utf8Value(X509_NAME_ENTRY_get_data(entry));
  }
  return out;
}

std::optional<std::string> isoTime(const ASN1_TIME* time) {
  std::tm moment{};
  if (!time || ASN1_TIME_to_tm(time, &moment) != 1) return std::nullopt;
  char text[96];
  // ASN1_TIME_to_tm keeps no fractions, so the milliseconds are always written as .000.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", moment.tm_year + 1900, moment.tm_mon + 1, moment.tm_mday,
                moment.tm_hour, moment.tm_min, moment.tm_sec);
  return text;
}

}  // namespace

std::vector<uint8_t> buildCertificateTbs(const std::string& commonName, std::span<const uint8_t> publicKeyInfo,
                                         const std::string& notBefore) {
  // The inputs are checked in this order before anything is built, so an empty name is reported
  // ahead of a bad key or time.
  if (commonName.empty()) throw Error("The signer's name must not be empty.");
  requireRsaPublicKey(publicKeyInfo);
  const std::tm start = parseIsoMoment(notBefore);
  const der::Bytes name = signerName(commonName);
  // 0x80 with 7 unused bits sets only bit 0 of KeyUsage, digitalSignature. The BIT STRING goes
  // inside an OCTET STRING as the extnValue, and the TRUE boolean marks the extension critical.
  const uint8_t digitalSignature = 0x80;
  const der::Bytes keyUsage = der::sequence(
      {der::objectIdentifier(OID_KEY_USAGE), der::boolean(true), der::octetString(der::bitString(std::span(&digitalSignature, 1), 7))});
  // INTEGER 2 under [0] is version v3. `name` appears twice, as issuer and as subject, and the
  // public key info is copied in as given after the RSA check.
  return der::sequence({der::explicitTag(0, der::integer(2)), der::integerOfContent(randomSerial()),
                        der::algorithmWithNull(OID_SHA256_WITH_RSA), name,
                        der::sequence({encodeTime(start), encodeTime(oneYearLater(start))}), name, publicKeyInfo,
                        der::explicitTag(3, der::sequence({keyUsage}))});
}

std::vector<uint8_t> assembleCertificate(std::span<const uint8_t> tbs, std::span<const uint8_t> signature) {
  const char* unreadable = "The certificate's to-be-signed part could not be read.";
  // The part must be exactly one SEQUENCE with no trailing bytes; elementLength returns 0 for a
  // truncated one, which never equals a non-empty size.
  if (tbs.empty() || tbs[0] != der::TAG_SEQUENCE || der::elementLength(tbs) != tbs.size()) throw Error(unreadable);
  if (signature.empty()) throw Error("The certificate's signature is empty.");
  std::vector<uint8_t> certificate = der::sequence({tbs, der::algorithmWithNull(OID_SHA256_WITH_RSA), der::bitString(signature)});
  // Parsing the assembled bytes back catches a part that is one SEQUENCE but not a readable
  // TBSCertificate.
  X509Handle parsed = parseCertificate(certificate);
  if (!parsed) throw Error(unreadable);
  KeyHandle key(X509_get_pubkey(parsed.get()));
  // The signature is checked with the certificate's own public key, so only a signature by the key
  // inside the part is accepted. The failed check's errors are cleared from OpenSSL's error queue.
  if (!key || X509_verify(parsed.get(), key.get()) != 1) {
    ERR_clear_error();
    throw Error("The certificate's signature does not match its public key.");
  }
  return certificate;
}

CertificateSummary summarizeCertificate(X509* certificate) {
  CertificateSummary summary;
  summary.subject = describeName(X509_get_subject_name(certificate));
  summary.issuer = describeName(X509_get_issuer_name(certificate));
  summary.notBefore = isoTime(X509_get0_notBefore(certificate));
  summary.notAfter = isoTime(X509_get0_notAfter(certificate));
  const X509_NAME* subject = X509_get_subject_name(certificate);
  // A last position of -1 searches from the start, so the first CN is taken; with none, commonName
  // stays unset.
  if (const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); index >= 0)
    summary.commonName = utf8Value(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  // The 1 makes X509_self_signed check the signature as well as the names; any errors it queues
  // are cleared below.
  summary.selfSigned = X509_self_signed(certificate, 1) == 1;
  ERR_clear_error();
  return summary;
}

}  // namespace corvex::signing
