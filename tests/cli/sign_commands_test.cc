// `corvex sign` and `corvex verify` as a user runs them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/util/file_io.h"
#include "tests/core/signing/signing_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

// Signs a one-page PDF through the command line with a PKCS#12 file, then checks the result three
// ways: qpdf's structural check, pdfsig's reading of the signature, and the program's own JSON
// verify report.
TEST(SignCommand, SignsWithAPkcs12FileAndVerifyReportsIt) {
  testing::TempFolder folder;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}}});
  testing::TempFile pdf(input);
  const auto pkcs12 = testing::makePkcs12("Grace Hopper", "open sesame");
  testing::TempFile certificate(pkcs12);
  // The password file ends in a line feed, yet signing must succeed with the bundle's password, so
  // the trailing line feed is not taken as part of the password.
  const std::string password = "open sesame\n";
  testing::TempFile passwordFile(std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
  const std::string output = (folder.path() / "signed.pdf").string();

  // Starts at -1, a value no assertion below accepts, so a status that is never set fails the
  // test.
  int status = -1;
  testing::runProgram({CORVEX_BINARY, "sign", pdf.path(), "--p12", certificate.path(), "--password-file", passwordFile.path(), "--reason",
                       "Approved", "-o", output},
                      &status);
  ASSERT_EQ(status, 0);
  const auto signedPdf = util::readWholeFile(output);
  EXPECT_EQ(testing::runQpdfCheck(signedPdf), 0);
  const auto pdfsig = testing::pdfsigSignatures(signedPdf);
  ASSERT_EQ(pdfsig.size(), 1u);
  EXPECT_TRUE(pdfsig[0].valid);
  EXPECT_TRUE(pdfsig[0].wholeDocument);

  // runProgram returns what the program printed, and it is parsed whole as JSON, so any other text
  // on that output would make the parse throw.
  const auto report = nlohmann::json::parse(testing::runProgram({CORVEX_BINARY, "verify", output, "--json"}, &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(report.at("allValid"), true);
  // The signer reported is the name the PKCS#12 bundle was made for.
  EXPECT_EQ(report.at("signatures").at(0).at("signer"), "Grace Hopper");
  EXPECT_EQ(report.at("signatures").at(0).at("coversWholeFile"), true);

  // The unsigned input must not pass verification: it gets the same exit status 2 as the failed
  // signing below, not 0.
  testing::runProgram({CORVEX_BINARY, "verify", pdf.path(), "--json"}, &status);
  EXPECT_EQ(status, 2);  // nothing to vouch for
}

TEST(SignCommand, AWrongPasswordWritesNothingAndSaysWhy) {
  testing::TempFolder folder;
  testing::TempFile pdf(testing::buildPdf({.pages = {{.text = "Alpha"}}}));
  testing::TempFile certificate(testing::makePkcs12("Grace Hopper", "right"));
  const std::string password = "wrong\n";
  testing::TempFile passwordFile(std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
  const auto output = folder.path() / "signed.pdf";
  int status = -1;
  // The expected sentence is searched for anywhere in the captured output, so other lines around
  // it do not matter.
  const std::string said = testing::runProgram(
      {CORVEX_BINARY, "sign", pdf.path(), "--p12", certificate.path(), "--password-file", passwordFile.path(), "-o", output.string()},
      &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(said.find("corvex sign: The certificate password is incorrect."), std::string::npos) << said;
  EXPECT_EQ(said.find("wrong"), std::string::npos);  // the password is never echoed
  // Nothing creates the output path beforehand, so its absence shows that no partial file was left
  // behind after the refusal.
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace corvex::cli
