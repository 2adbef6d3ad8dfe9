/*
 * Runs the corvex merge and decrypt commands as separate processes on named files in a temporary
 * folder, then checks exit statuses, the JSON record and the written PDFs with qpdf. Merge takes
 * its inputs in the order given, leaves out a file it does not take as a PDF, and signals that
 * with exit status 3. Encrypted inputs are opened with a password read from a file. A refused run
 * must leave an existing output file exactly as it was, and a successful one must come out
 * unencrypted.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

namespace fs = std::filesystem;

// A folder of named inputs: merge tells a file's kind by its name.
class Folder {
 public:
  // Writes the bytes under the given name in the folder and returns the full path, ready to pass
  // as an argument.
  std::string put(const std::string& name, std::span<const uint8_t> bytes) const {
    util::writeFileAtomically(folder_.path() / name, bytes);
    return (folder_.path() / name).string();
  }
  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

 private:
  corvex::testing::TempFolder folder_;
};

// Builds one page per string, each page showing that string as its text.
std::vector<uint8_t> textPdf(const std::vector<std::string>& texts) {
  testing::FixtureDocument document;
  for (const auto& text : texts) document.pages.push_back({.text = text});
  return testing::buildPdf(document);
}

// Puts the corvex binary in front as the program name; the output and exit status come from
// runProgram.
std::string run(std::vector<std::string> arguments, int* status) {
  arguments.insert(arguments.begin(), CORVEX_BINARY);
  return testing::runProgram(arguments, status);
}

bool isEncrypted(const std::vector<uint8_t>& pdf) {
  QPDF qpdf;
  // The password given is the user password set by the qpdf encryption step below, so an output
  // still encrypted with it can be opened and reported as encrypted.
  qpdf.processMemoryFile("out", reinterpret_cast<const char*>(pdf.data()), pdf.size(), "user");
  return qpdf.isEncrypted();
}

// These bytes are written to a .gif file, the input that merge is expected to skip.
const std::vector<uint8_t> GIF{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};

TEST(MergeCommand, CombinesInOrderSkipsOtherKindsAndReportsThemByExitCode) {
  Folder folder;
  const auto first = folder.put("first.pdf", textPdf({"Alpha", "Beta"}));
  const auto gif = folder.put("anim.gif", GIF);
  const auto second = folder.put("second.pdf", textPdf({"Gamma"}));
  int status = -1;
  // Two pages from first plus one from second give 3. The skipped list names the file by its name
  // only, and the --json record is still printed under --quiet.
  const std::string record = run({"merge", first, gif, second, "-o", folder.path("out.pdf"), "--json", "--quiet"}, &status);
  EXPECT_EQ(status, 3);
  const auto json = nlohmann::json::parse(record);
  EXPECT_EQ(json.at("pages"), 3);
  EXPECT_EQ(json.at("skipped"), nlohmann::json::array({"anim.gif"}));
  const auto output = util::readWholeFile(folder.path("out.pdf"));
  EXPECT_EQ(testing::runQpdfCheck(output), 0);
  EXPECT_EQ(testing::pageText(output, 1), "Alpha");
  EXPECT_EQ(testing::pageText(output, 3), "Gamma");

  // Without a skipped file it succeeds plainly, and "-o -" writes the PDF to standard output.
  const std::string piped = run({"merge", second, first, "-o", "-"}, &status);
  // second comes before first, so page 1 must read Gamma.
  EXPECT_EQ(status, 0);
  const std::vector<uint8_t> bytes(piped.begin(), piped.end());
  EXPECT_EQ(testing::runQpdfCheck(bytes), 0);
  EXPECT_EQ(testing::pageText(bytes, 1), "Gamma");
}

TEST(MergeAndDecrypt, EncryptedInputsNeedTheirPasswordAndComeOutPlain) {
  Folder folder;
  const auto plain = folder.put("plain.pdf", textPdf({"Secret"}));
  int status = -1;
  // qpdf sets user password "user" and owner password "owner" with 256-bit keys; plain.pdf itself
  // stays unencrypted.
  testing::runProgram({"qpdf", "--encrypt", "user", "owner", "256", "--", plain, folder.path("locked.pdf")}, &status);
  ASSERT_EQ(status, 0);
  const auto locked = folder.path("locked.pdf");
  // right.txt ends with a newline, and the owner cases still expect success, so the password is
  // read without that line end.
  const std::string right = folder.put("right.txt", std::vector<uint8_t>{'o', 'w', 'n', 'e', 'r', '\n'});
  const std::string wrong = folder.put("wrong.txt", std::vector<uint8_t>{'g', 'u', 'e', 's', 's'});
  const std::vector<uint8_t> untouched{'k', 'e', 'e', 'p'};

  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // the output path is added
    int exitStatus;
  };
  const std::vector<Case> cases{
      {"merge without a password", {"merge", plain, locked}, 2},
      {"merge with a wrong password", {"merge", plain, locked, "--password-file", wrong}, 2},
      {"merge with the owner password", {"merge", plain, locked, "--password-file", right}, 0},
      {"decrypt with a wrong password", {"decrypt", locked, "--password-file", wrong}, 2},
      {"decrypt with the owner password", {"decrypt", locked, "--password-file", right}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // out.pdf is reset to the four bytes before each case, so a refused run can be shown to leave
    // it untouched.
    const std::string output = folder.put("out.pdf", untouched);
    auto arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", output, "--quiet"});
    run(arguments, &status);
    EXPECT_EQ(status, c.exitStatus);
    const auto written = util::readWholeFile(output);
    if (c.exitStatus != 0) {
      EXPECT_EQ(written, untouched);
      continue;
    }
    EXPECT_EQ(testing::runQpdfCheck(written), 0);
    EXPECT_FALSE(isEncrypted(written));
    // merge puts plain.pdf's page first and the decrypted page second, while decrypt writes its
    // one page alone.
    const int pages = c.arguments[0] == "merge" ? 2 : 1;
    EXPECT_EQ(testing::pageText(written, pages), "Secret");
  }
}

}  // namespace
}  // namespace corvex::cli
