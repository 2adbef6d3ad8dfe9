/*
 * Checks each signature that findByteRanges reports. For every range, it extracts the hex Contents
 * from the gap between the two covered ranges, cuts the DER CMS off its zero padding, and has
 * OpenSSL verify it against the covered bytes without judging certificate trust. Signing times are
 * read separately through the object model and matched to signatures by identical ByteRange
 * values. verifySignatures gathers the per-signature results and adds report-level warnings, and
 * signatureReportJson renders the report with trusted always null.
 */
#include "core/signing/signature_verification.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <map>

#include "core/pdf/pdf_document.h"
#include "core/signing/byte_ranges.h"
#include "core/signing/openssl_handles.h"
#include "core/util/error.h"
#include "core/util/hex.h"

namespace corvex::signing {
namespace {

bool isHexOrWhiteSpace(uint8_t c) {
  // Hex digits or the whitespace a PDF hex string may contain between digits.
  return util::hexDigitValue(static_cast<char>(c)) >= 0 || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
}

// The hex string in the gap between the two ranges: its bytes, and whether it fills the gap
// exactly (delimiters included).
struct GapContents {
  std::vector<uint8_t> bytes;
  bool fillsGap = false;
};

// Takes the first "<" whose run of hex digits and whitespace ends at ">". A "<" followed by
// anything else is skipped and the scan continues. fillsGap holds only when "<" is the gap's first
// byte and ">" its last.
std::optional<GapContents> contentsInGap(std::span<const uint8_t> gap) {
  for (size_t open = 0; open < gap.size(); ++open) {
    if (gap[open] != '<') continue;
    size_t close = open + 1;
    while (close < gap.size() && isHexOrWhiteSpace(gap[close])) ++close;
    if (close >= gap.size() || gap[close] != '>') continue;
    GapContents contents{.bytes = {}, .fillsGap = open == 0 && close == gap.size() - 1};
    int high = -1;
    for (size_t k = open + 1; k < close; ++k) {
      const int digit = util::hexDigitValue(static_cast<char>(gap[k]));
      if (digit < 0) continue;
      if (high < 0) {
        high = digit;
      } else {
        contents.bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
        high = -1;
      }
    }
    // An odd final digit is treated as the high nibble with a 0 after it. For example, "<abc>"
    // gives the bytes 0xab and 0xc0.
    if (high >= 0) contents.bytes.push_back(static_cast<uint8_t>(high * 16));
    return contents;
  }
  return std::nullopt;
}

// The DER structure without the zero padding after it.
std::vector<uint8_t> trimDer(const std::vector<uint8_t>& bytes) {
  // The CMS must start with a SEQUENCE tag.
  if (bytes.empty() || bytes[0] != 0x30) throw Error("CMS signature data is not a DER sequence.");
  if (bytes.size() < 2) throw Error("CMS signature data is truncated.");
  size_t header = 2;
  size_t length = bytes[1];
  // Long form: the low seven bits give the number of big-endian length bytes that follow. Example:
  // 30 82 0B 12 has count 2 and length 0x0B12 = 2834, so the header is 4 bytes and 2838 bytes are
  // kept.
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count < 1 || count > 4) throw Error("CMS signature data has an invalid DER length.");
    if (bytes.size() < 2 + count) throw Error("CMS signature data is truncated.");
    length = 0;
    for (size_t k = 0; k < count; ++k) length = (length << 8) | bytes[2 + k];
    header += count;
  }
  if (header + length > bytes.size()) throw Error("CMS signature data is truncated.");
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header + length));
}

// The certificate of the first signer, found among the certificates the CMS carries.
X509Handle signerCertificate(CMS_ContentInfo* cms) {
  // Only the first signer is matched; null is returned when there is none or no carried
  // certificate matches it.
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  if (!signers || sk_CMS_SignerInfo_num(signers) < 1) return nullptr;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  CertificateStackHandle certificates(CMS_get1_certs(cms));
  for (int k = 0; certificates && k < sk_X509_num(certificates.get()); ++k) {
    X509* candidate = sk_X509_value(certificates.get(), k);
    if (CMS_SignerInfo_cert_cmp(signer, candidate) == 0) {
      // Adds a reference before the owning stack frees its certificates, so the returned handle
      // owns its own.
      X509_up_ref(candidate);
      return X509Handle(candidate);
    }
  }
  return nullptr;
}

void checkCms(SignatureCheck& check, std::span<const uint8_t> pdf, const std::vector<uint8_t>& der) {
  const unsigned char* cursor = der.data();
  CmsHandle cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  // Anything that is not SignedData is rejected, and the OpenSSL error queue is cleared so no
  // stale error is left behind.
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    ERR_clear_error();
    throw Error("Unable to parse CMS signature data.");
  }
  // The certificate summary is filled before verification, so a signer is still reported when
  // integrity fails.
  if (X509Handle certificate = signerCertificate(cms.get())) check.certificate = summarizeCertificate(certificate.get());
  const std::vector<uint8_t> data = signedBytes(pdf, check.byteRange);
  // data is declared before the BIO, so it outlives the reader as memoryReader requires.
  BioHandle content = memoryReader(data);
  check.integrityValid =
      CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY | CMS_DETACHED) == 1;
  if (!check.integrityValid) {
    const std::string reason = lastOpenSslReason();
    check.errors.push_back("The signed bytes do not match the signature" + (reason.empty() ? std::string() : " (" + reason + ")") +
                           ": the document was changed after it was signed.");
  }
  // The queue is cleared on both outcomes, so later OpenSSL calls on this thread start clean.
  ERR_clear_error();
}

SignatureCheck checkSignature(std::span<const uint8_t> pdf, int index, const std::array<int64_t, 4>& range) {
  SignatureCheck check;
  check.index = index;
  check.byteRange = range;
  // A malformed range gives a single error and no gap extraction, which needs valid offsets.
  if (!isWellFormedByteRange(range, pdf.size())) {
    check.errors.push_back("Invalid PDF ByteRange.");
    return check;
  }
  try {
    const auto gap = pdf.subspan(range[1], range[2] - range[1]);
    const std::optional<GapContents> contents = contentsInGap(gap);
    if (!contents) throw Error("Signature Contents were not found in the ByteRange gap.");
    // The whole file is covered only when the hex string fills the gap exactly and the second
    // range ends at the last byte.
    check.coversWholeFile = contents->fillsGap && static_cast<size_t>(range[2] + range[3]) == pdf.size();
    checkCms(check, pdf, trimDer(contents->bytes));
  } catch (const Error& e) {
    check.errors.push_back(e.what());
  }
  return check;
}

// The /M of each signature dictionary, by its ByteRange, read through the object model; a file
// the model cannot open gives none.
std::map<std::array<int64_t, 4>, std::string> signingTimes(std::span<const uint8_t> pdf) {
  std::map<std::array<int64_t, 4>, std::string> times;
  try {
    pdf::PdfDocument document = pdf::loadPdfDocument(pdf);
    for (auto& object : document.qpdf->getAllObjects()) {
      if (!object.isDictionary()) continue;
      QPDFObjectHandle range = object.getKey("/ByteRange");
      QPDFObjectHandle time = object.getKey("/M");
      if (!range.isArray() || range.getArrayNItems() != 4 || !time.isString()) continue;
      std::array<int64_t, 4> values{};
      bool numbers = true;
      for (int k = 0; k < 4; ++k) {
        numbers = numbers && range.getArrayItem(k).isInteger();
        if (numbers) values[k] = range.getArrayItem(k).getIntValue();
      }
      if (numbers) times[values] = time.getUTF8Value();
    }
  } catch (const std::exception&) {
    // A damaged file still has its signatures checked; only the times are missing.
  }
  return times;
}

}  // namespace

SignatureReport verifySignatures(std::span<const uint8_t> pdf) {
  SignatureReport report;
  const std::vector<ByteRangeEntry> ranges = findByteRanges(pdf);
  // The object model is loaded only when there is at least one signature.
  const auto times = ranges.empty() ? std::map<std::array<int64_t, 4>, std::string>() : signingTimes(pdf);
  for (const auto& entry : ranges) {
    // Indexes count from 1 in the order findByteRanges returns the ranges.
    SignatureCheck check = checkSignature(pdf, static_cast<int>(report.signatures.size()) + 1, entry.values);
    if (const auto time = times.find(entry.values); time != times.end()) check.signedAt = time->second;
    report.signatures.push_back(std::move(check));
  }
  if (report.signatures.empty()) {
    report.warnings.push_back(NO_SIGNATURES_WARNING);
    return report;
  }
  // Reached only with at least one signature, so allValid is false for a document without
  // signatures.
  report.allValid = std::all_of(report.signatures.begin(), report.signatures.end(), [](const auto& s) { return s.integrityValid; });
  report.warnings.push_back(LOCAL_CHECK_WARNING);
  for (const auto& check : report.signatures) {
    // Partial coverage is reported only for intact signatures; a broken one already carries its
    // own error.
    if (check.integrityValid && !check.coversWholeFile)
      report.warnings.push_back("Signature " + std::to_string(check.index) + " covers bytes 0 to " +
                                std::to_string(check.byteRange[2] + check.byteRange[3]) + " of " + std::to_string(pdf.size()) +
                                ", not the whole file: what follows was added after it was signed.");
  }
  // The self-signed warning is added once, however many signatures have a self-signed certificate.
  if (std::any_of(report.signatures.begin(), report.signatures.end(),
                  [](const auto& s) { return s.certificate && s.certificate->selfSigned; }))
    report.warnings.push_back(SELF_SIGNED_WARNING);
  return report;
}

nlohmann::json signatureReportJson(const SignatureReport& report) {
  // Missing optional text becomes JSON null rather than an empty string.
  auto orNull = [](const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nlohmann::json(nullptr); };
  nlohmann::json signatures = nlohmann::json::array();
  for (const auto& check : report.signatures) {
    nlohmann::json certificate = nullptr;
    if (check.certificate)
      certificate = {{"subject", check.certificate->subject},
                     {"issuer", check.certificate->issuer},
                     {"notBefore", orNull(check.certificate->notBefore)},
                     {"notAfter", orNull(check.certificate->notAfter)}};
    signatures.push_back({{"index", check.index},
                          {"byteRange", check.byteRange},
                          {"integrityValid", check.integrityValid},
                          {"trusted", nullptr},
                          {"coversWholeFile", check.coversWholeFile},
                          {"certificate", certificate},
                          {"signer", check.certificate ? orNull(check.certificate->commonName) : nlohmann::json(nullptr)},
                          {"selfSigned", check.certificate && check.certificate->selfSigned},
                          {"signedAt", orNull(check.signedAt)},
                          {"errors", check.errors}});
  }
  return {{"signatures", signatures}, {"allValid", report.allValid}, {"warnings", report.warnings}};
}

}  // namespace corvex::signing
