// sign_pdf with our signing helper program and with stand-in helpers that misbehave, and
// verify_signature on real signed files.

#include "host/signing_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core/util/base64.h"
#include "core/util/error.h"
#include "tests/core/signing/signing_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"
#include "tests/host/failure_text.h"

namespace corvex::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using corvex::testing::failureOf;

// Builds sign_pdf arguments under "options": a one-page PDF reading Alpha and the PKCS #12 bytes,
// both base64-encoded, plus the password as plain text.
json signOptions(const std::string& password, const std::vector<uint8_t>& pkcs12) {
  return {{"options",
           {{"pdf_data", util::encodeBase64(testing::buildPdf({.pages = {{.text = "Alpha"}}}))},
            {"certificate_data", util::encodeBase64(pkcs12)},
            {"password", password}}}};
}

// A stand-in helper: a shell script with the given body.
fs::path script(const fs::path& folder, const std::string& name, const std::string& body) {
  // The file starts with a #!/bin/sh line and is given mode 0755, so it can be run directly as a
  // helper.
  const fs::path path = folder / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

TEST(SignPdfCommand, SignsThroughTheHelperAndPassesItsRefusalsOn) {
  const auto pkcs12 = testing::makePkcs12("Grace Hopper", "secret");
  // The first path does not exist, yet signing succeeds, so signPdf moves on to later paths in the
  // list.
  const std::vector<fs::path> helper{fs::path("/nonexistent/corvex-sign-helper"), fs::path(CORVEX_SIGN_HELPER)};
  const json signedAnswer = signPdf(signOptions("secret", pkcs12), helper);
  ASSERT_EQ(signedAnswer.at("success"), true) << signedAnswer.dump();
  EXPECT_TRUE(signedAnswer.at("error").is_null());
  const auto signedPdf = util::decodeBase64(signedAnswer.at("pdfBase64").get<std::string>());
  // pdfsig must find exactly one signature, valid and carrying the certificate's common name.
  const auto pdfsig = testing::pdfsigSignatures(signedPdf);
  ASSERT_EQ(pdfsig.size(), 1u);
  EXPECT_TRUE(pdfsig[0].valid);
  EXPECT_EQ(pdfsig[0].commonName, "Grace Hopper");

  struct Case {
    std::string name;
    json options;
    std::string error;
  };
  // The first 40 bytes of the PKCS #12 file: too short to parse as a whole file.
  std::vector<uint8_t> damaged(pkcs12.begin(), pkcs12.begin() + 40);
  const Case cases[] = {
      {"wrong password", signOptions("Secret", pkcs12), "The certificate password is incorrect."},
      {"damaged file", signOptions("secret", damaged), "The certificate file is damaged or is not a PKCS #12 (.p12 or .pfx) file."},
  };
  for (const auto& c : cases) {
    const json answer = signPdf(c.options, helper);
    // A refusal comes back as an answer rather than a thrown error, with null pdfBase64 and the
    // helper's message.
    EXPECT_EQ(answer, (json{{"success", false}, {"pdfBase64", nullptr}, {"error", c.error}})) << c.name;
  }
}

TEST(SignPdfCommand, FailsWithTheTextOfWhatWentWrongWithTheHelper) {
  testing::TempFolder folder;
  // Three arbitrary bytes serve as the certificate; the script helpers never read them as one.
  const json options = signOptions("secret", {1, 2, 3});
  // The stand-ins read their input first, so the command reaches them whole.
  struct Case {
    std::string name;
    std::vector<fs::path> helpers;
    std::string error;
  };
  // With no helper found, the message names the last path tried. A non-zero exit fails with the
  // helper's standard error even after it printed a success answer. An answer without success
  // fails with the raw output appended.
  const Case cases[] = {
      {"no helper anywhere", {folder.path() / "a", folder.path() / "b"}, "Sidecar not found at: " + (folder.path() / "b").string()},
      {"non-zero exit after an answer",
       {script(folder.path(), "failing", "cat >/dev/null; echo '{\"success\":true}'; echo 'no key' >&2; exit 3")},
       "Sidecar failed: no key\n"},
      {"answer without success",
       {script(folder.path(), "odd", "cat >/dev/null; echo '{}'")},
       "Failed to parse sidecar response: missing field `success` - Raw: {}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf([&] { signPdf(options, c.helpers); }), c.error) << c.name;

  // A diagnostic line before the answer: the parser's reason, then everything the helper printed.
  const fs::path chatty = script(folder.path(), "chatty", "cat >/dev/null; echo 'loading key'; echo '{\"success\":true}'");
  // A line printed before the JSON makes parsing fail, and the message then ends with everything
  // the helper wrote to standard output.
  const std::string failure = failureOf([&] { signPdf(options, {chatty}); });
  EXPECT_TRUE(failure.starts_with("Failed to parse sidecar response: [json.exception.parse_error")) << failure;
  EXPECT_TRUE(failure.ends_with(" - Raw: loading key\n{\"success\":true}\n")) << failure;

  // The helper gets the command with null for a reason and location not given.
  const fs::path copy = folder.path() / "command.json";
  // This helper saves its input to command.json and refuses with error "x", which signPdf returns
  // as its answer.
  const fs::path echo = script(folder.path(), "echo", "cat > '" + copy.string() + "'; echo '{\"success\":false,\"error\":\"x\"}'");
  EXPECT_EQ(signPdf(options, {echo}), (json{{"success", false}, {"pdfBase64", nullptr}, {"error", "x"}}));
  std::ifstream written(copy);
  const std::string text((std::istreambuf_iterator<char>(written)), {});
  const json command = json::parse(text);
  // The command is compact JSON whose first key is action with the value sign.
  EXPECT_EQ(text.substr(0, 19), "{\"action\":\"sign\",\"p");
  EXPECT_TRUE(command.at("reason").is_null());
  EXPECT_TRUE(command.at("location").is_null());
  EXPECT_EQ(command.at("password"), "secret");
}

TEST(VerifySignatureCommand, ReportsTheCoreCheck) {
  const auto pkcs12 = testing::makePkcs12("Grace Hopper", "secret");
  const auto signedAnswer = signPdf(signOptions("secret", pkcs12), {fs::path(CORVEX_SIGN_HELPER)});
  const std::string signedBase64 = signedAnswer.at("pdfBase64");
  auto broken = util::decodeBase64(signedBase64);
  // Flipping one bit of byte 20 changes the signed bytes, so the signature no longer verifies,
  // while the signer's name can still be read.
  broken[20] ^= 0x01;
  struct Case {
    std::string name;
    std::string pdfData;
    bool valid;
    json signer;
    bool errorIsNull;
  };
  // With no signature, the signer is null. Each failing case also carries a non-null error, and
  // the report's allValid matches valid.
  const Case cases[] = {
      {"signed", signedBase64, true, "Grace Hopper", true},
      {"changed after signing", util::encodeBase64(broken), false, "Grace Hopper", false},
      {"no signature", util::encodeBase64(testing::buildPdf({.pages = {{.text = "x"}}})), false, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json result = verifySignature({{"pdfData", c.pdfData}});
    EXPECT_EQ(result.at("valid"), c.valid);
    EXPECT_EQ(result.at("signer"), c.signer);
    EXPECT_EQ(result.at("error").is_null(), c.errorIsNull);
    EXPECT_EQ(result.at("report").at("allValid"), c.valid);
  }
  // Input that is not a signed PDF gives valid false rather than a thrown error.
  EXPECT_EQ(verifySignature({{"pdfData", "x"}}).at("valid"), false);
  // An unsigned PDF is reported with this exact sentence as its error.
  EXPECT_EQ(verifySignature({{"pdfData", util::encodeBase64(testing::buildPdf({.pages = {{.text = "x"}}}))}}).at("error"),
            "No PDF signatures were found in the input document.");
}

}  // namespace
}  // namespace corvex::host
