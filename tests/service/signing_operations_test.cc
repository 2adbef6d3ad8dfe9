// The in-editor signing sequence through the service, as the page calls it: the key stays with
// the test (as with the page's crypto service), the core writes and assembles.

#include <gtest/gtest.h>

#include <chrono>

#include "service/service.h"
#include "tests/core/signing/signing_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// Holds a decoded reply; blob() follows the header's reference for a key and throws if the key or
// the index is missing.
struct Answer {
  nlohmann::json header;
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<uint8_t> blob(const char* key) const { return blobs.at(header.at(key).at("$blob").get<size_t>()); }
};

Answer call(Service& service, const std::string& op, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs = {}) {
  auto future = service.call(op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  // Waits up to 30 seconds, since signing and PDF work take longer than the plain operations.
  if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  Answer answer{.header = view.header, .blobs = {}};
  for (const auto& blob : view.blobs) answer.blobs.emplace_back(blob.begin(), blob.end());
  return answer;
}

nlohmann::json blobRef(int index) { return {{"$blob", index}}; }

TEST(SigningOperations, SignTheDocumentWithAKeyTheCoreNeverSees) {
  Service service;
  signing::KeyHandle key = testing::makeRsaKey();
  // The service receives only the public key info and returns the certificate's to-be-signed
  // bytes.
  const Answer tbs = call(service, "signing-certificate-tbs",
                          {{"commonName", "Ada Lovelace"}, {"publicKey", blobRef(0)}, {"notBefore", "2026-12-15T05:30:00.000Z"}},
                          {testing::publicKeyInfo(key.get())});
  ASSERT_TRUE(tbs.header.value("ok", false)) << tbs.header.dump();
  // The test signs those bytes itself, and the service joins them with the signature into a
  // certificate.
  const Answer certificate = call(service, "signing-certificate-assemble", {{"tbs", blobRef(0)}, {"signature", blobRef(1)}},
                                  {tbs.blob("tbs"), testing::signSha256(key.get(), tbs.blob("tbs"))});
  ASSERT_TRUE(certificate.header.value("ok", false)) << certificate.header.dump();

  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}}});
  // Prepare returns the PDF with a signature placeholder, its byte range, and the data the
  // signature must cover.
  const Answer prepared = call(
      service, "sign-prepare",
      {{"pdf", blobRef(0)}, {"signerName", "Ada Lovelace"}, {"reason", ""}, {"location", ""}, {"signingTime", "D:20261215063000+01'00'"}},
      {input});
  ASSERT_TRUE(prepared.header.value("ok", false)) << prepared.header.dump();
  const auto pdf = prepared.blob("pdf");
  const auto range = prepared.header.at("byteRange").get<std::array<int64_t, 4>>();
  EXPECT_EQ(range[0], 0);
  // The range runs from the start of the file to its end and leaves out one gap, the placeholder.
  EXPECT_EQ(range[2] + range[3], static_cast<int64_t>(pdf.size()));
  // signedData is the file minus the gap: bytes [0, range[1]) followed by [range[2], end); for a
  // range of {0, 100, 140, 60} in a 200-byte file that is bytes 0–99 and 140–199.
  std::vector<uint8_t> expectedSigned(pdf.begin(), pdf.begin() + range[1]);
  expectedSigned.insert(expectedSigned.end(), pdf.begin() + range[2], pdf.end());
  EXPECT_EQ(prepared.blob("signedData"), expectedSigned);

  const Answer finished = call(service, "sign-finish", {{"pdf", blobRef(0)}, {"certificate", blobRef(1)}, {"signature", blobRef(2)}},
                               {pdf, certificate.blob("certificate"), testing::signSha256(key.get(), prepared.blob("signedData"))});
  ASSERT_TRUE(finished.header.value("ok", false)) << finished.header.dump();
  const auto signedPdf = finished.blob("pdf");
  // The size is unchanged, so the signature fills the placeholder in place.
  EXPECT_EQ(signedPdf.size(), pdf.size());
  // qpdf's structural check is expected to exit with 0.
  EXPECT_EQ(testing::runQpdfCheck(signedPdf), 0);
  // An outside verifier must find exactly one valid signature that covers the whole file.
  const auto pdfsig = testing::pdfsigSignatures(signedPdf);
  ASSERT_EQ(pdfsig.size(), 1u);
  EXPECT_TRUE(pdfsig[0].valid);
  EXPECT_TRUE(pdfsig[0].wholeDocument);

  // The service's own verification must agree, and report the same byte range and signer details.
  const Answer report = call(service, "verify-signatures", {{"pdf", blobRef(0)}}, {signedPdf});
  ASSERT_TRUE(report.header.value("ok", false)) << report.header.dump();
  EXPECT_TRUE(report.header.at("allValid").get<bool>());
  const auto& signature = report.header.at("signatures").at(0);
  EXPECT_EQ(signature.at("index"), 1);
  EXPECT_EQ((signature.at("byteRange").get<std::array<int64_t, 4>>()), range);
  EXPECT_TRUE(signature.at("integrityValid").get<bool>());
  EXPECT_TRUE(signature.at("trusted").is_null());
  EXPECT_TRUE(signature.at("coversWholeFile").get<bool>());
  EXPECT_EQ(signature.at("signer"), "Ada Lovelace");
  EXPECT_EQ(signature.at("selfSigned"), true);
  EXPECT_EQ(signature.at("signedAt"), "D:20261215063000+01'00'");
  EXPECT_EQ(signature.at("certificate").at("issuer"), "2.5.4.3=Ada Lovelace, 2.5.4.10=CorvexPDF");
  // notAfter is expected one year after the requested notBefore.
  EXPECT_EQ(signature.at("certificate").at("notAfter"), "2027-12-15T05:30:00.000Z");
  EXPECT_EQ(signature.at("errors"), nlohmann::json::array());
}

// Argument errors carry the "Invalid arguments for <op>:" prefix and name the field; faults in the
// content come back as a bare sentence.
TEST(SigningOperations, RefusalsNameTheFieldOrTheFault) {
  Service service;
  struct Case {
    std::string op;
    nlohmann::json header;
    std::vector<std::vector<uint8_t>> blobs;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"signing-certificate-tbs",
       {{"commonName", ""}, {"publicKey", blobRef(0)}, {"notBefore", "2026-12-15T05:30:00.000Z"}},
       {{1}},
       "Invalid arguments for signing-certificate-tbs: commonName must not be empty."},
      {"signing-certificate-assemble",
       {{"tbs", blobRef(0)}},
       {{1}},
       "Invalid arguments for signing-certificate-assemble: signature is missing."},
      {"signing-certificate-assemble",
       {{"tbs", blobRef(0)}, {"signature", blobRef(1)}},
       {{0x30, 0x05, 1}, {1}},
       "The certificate's to-be-signed part could not be read."},
      {"sign-prepare", {{"pdf", blobRef(0)}, {"signerName", "A"}}, {{1}}, "Invalid arguments for sign-prepare: signingTime is missing."},
      {"sign-finish",
       {{"pdf", blobRef(0)}, {"certificate", blobRef(1)}, {"signature", blobRef(2)}},
       {testing::buildPdf({.pages = {{.text = "x"}}}), {1}, {1}},
       "Could not find signature Contents placeholder"},
  };
  for (const auto& c : cases) {
    const Answer answer = call(service, c.op, c.header, c.blobs);
    EXPECT_EQ(answer.header, (nlohmann::json{{"ok", false}, {"error", c.error}})) << c.op;
  }
}

}  // namespace
}  // namespace corvex::service
