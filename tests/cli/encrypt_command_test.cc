// `corvex encrypt`: the password from a file or standard input, outputs read back by qpdf and
// MuPDF, and the refusals that leave the output as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

// The cases pass this as opensWith while the password files hold the ligature form, so they pass
// only when the protected output accepts the typed form.
const std::string PASSWORD_TYPED = "Пароль-ß-fi";  // how a reader types the protected "Пароль-ß-ﬁ"

// The bytes are copied unchanged, so the UTF-8 password reaches the file exactly as written.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Holds one temporary folder per test; put writes a file atomically and returns its full path,
// while path only builds a path.
struct Folder {
  testing::TempFolder folder;
  std::string put(const std::string& name, std::span<const uint8_t> bytes) const {
    util::writeFileAtomically(folder.path() / name, bytes);
    return path(name);
  }
  std::string path(const std::string& name) const { return (folder.path() / name).string(); }
};

// Runs `corvex encrypt IN --password-file - -o OUT` with standard input read from `stdinFile`.
std::string encryptFromStandardInput(const std::string& input, const std::string& output, const std::string& stdinFile, int* status) {
  // The shell opens stdinFile as standard input, and exec replaces the shell with the binary, so
  // the status returned is the binary's own.
  return testing::runProgram(
      {"sh", "-c", "exec \"$0\" encrypt \"$1\" --password-file - -o \"$2\" < \"$3\"", CORVEX_BINARY, input, output, stdinFile}, status);
}

// Reports whether mutool could render page 1 as text, using the password when one is given, and
// hands the printed text back for content checks.
bool opens(const std::string& file, const std::string* password, std::string* text = nullptr) {
  std::vector<std::string> command{"mutool", "draw", "-q", "-F", "txt", "-o", "-"};
  if (password) command.insert(command.end(), {"-p", *password});
  command.insert(command.end(), {file, "1"});
  int status = -1;
  const std::string output = testing::runProgram(command, &status);
  if (text) *text = output;
  return status == 0;
}

struct SourceCase {
  std::string name;
  std::string fileContents;  // the password file (or what standard input reads)
  bool fromStandardInput;
  std::string opensWith;
};

TEST(EncryptCommand, ProtectsWithThePasswordsFirstLineFromAFileOrStandardInput) {
  Folder folder;
  const auto input = folder.put("report.pdf", testing::buildPdf({.pages = {{.text = "Salary review"}}}));
  // Only the first line of each password file must count: the CRLF case drops "\r\n" and the line
  // after it, the spaces case keeps every space, and the standard input case feeds the same kind
  // of file through the shell redirect.
  const std::vector<SourceCase> cases{
      {"a file with a Windows line end and a second line", "Пароль-ß-ﬁ\r\nnot this line\n", false, PASSWORD_TYPED},
      {"a file holding spaces and no line end", "three word secret", false, "three word secret"},
      {"standard input", "Пароль-ß-ﬁ\n", true, PASSWORD_TYPED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto passwordFile = folder.put("pw.txt", bytesOf(c.fileContents));
    const auto output = folder.path("locked.pdf");
    // The previous case's output is removed first, so a leftover file cannot pass this case's
    // checks.
    std::filesystem::remove(output);
    int status = -1;
    const std::string printed =
        c.fromStandardInput
            ? encryptFromStandardInput(input, output, passwordFile, &status)
            : testing::runProgram({CORVEX_BINARY, "encrypt", input, "--password-file", passwordFile, "-o", output}, &status);
    ASSERT_EQ(status, 0) << printed;
    // A successful encrypt prints nothing at all, neither on standard output nor on standard
    // error.
    EXPECT_EQ(printed, "");
    std::string text;
    EXPECT_TRUE(opens(output, &c.opensWith, &text));
    EXPECT_NE(text.find("Salary review"), std::string::npos) << text;
    // mutool must fail without a password, which shows that the output really is protected.
    EXPECT_FALSE(opens(output, nullptr));
    int checkStatus = -1;
    // qpdf must also accept the same password and report no structural problem.
    const std::string check = testing::runProgram({"qpdf", "--password=" + c.opensWith, "--check", output}, &checkStatus);
    EXPECT_EQ(checkStatus, 0) << check;
    // Our own decrypt takes the same password file back to a plain document.
    const auto plain = folder.path("plain.pdf");
    // decrypt reads the same password file, so the round trip works only when both commands take
    // the same first line.
    testing::runProgram({CORVEX_BINARY, "decrypt", output, "--password-file", passwordFile, "-o", plain}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(testing::pageText(util::readWholeFile(plain), 1), "Salary review");
  }
}

struct RefusalCase {
  std::string name;
  std::string input;
  std::string passwordFile;
  std::string message;  // standard error starts with it
};

TEST(EncryptCommand, RefusesWithASentenceAndLeavesTheOutputAsItWas) {
  Folder folder;
  const auto input = folder.put("report.pdf", testing::buildPdf({.pages = {{.text = "Salary review"}}}));
  const auto notPdf = folder.put("notes.pdf", bytesOf("just some notes"));
  const auto good = folder.put("pw.txt", bytesOf("hunter2-secret\n"));
  // The first line is empty although the second line holds text, and the command must not fall
  // back to that second line.
  const auto empty = folder.put("empty.txt", bytesOf("\nsecond line\n"));
  const auto missing = folder.path("missing.txt");
  const std::vector<RefusalCase> cases{
      {"a missing password file", input, missing, "corvex encrypt: Could not read " + missing + ": "},
      {"a password file whose first line is empty", input, empty,
       "corvex encrypt: The password file " + empty + " holds no password on its first line."},
      {"an input that is not a PDF", notPdf, good, "corvex encrypt: Could not password-protect the PDF (encrypt): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The output is pre-filled with known bytes, and after each refusal it must still hold exactly
    // those bytes.
    const std::vector<uint8_t> untouched = bytesOf("keep me");
    const auto output = folder.put("out.pdf", untouched);
    int status = -1;
    const std::string printed =
        testing::runProgram({CORVEX_BINARY, "encrypt", c.input, "--password-file", c.passwordFile, "-o", output}, &status);
    EXPECT_EQ(status, 2);
    // Output must start with the case's sentence; the missing-file case matches only up to the
    // colon, because the system's reason follows it.
    EXPECT_TRUE(printed.starts_with(c.message)) << printed;
    // The password in pw.txt must not appear in anything printed, even when the command fails.
    EXPECT_EQ(printed.find("hunter2-secret"), std::string::npos) << printed;
    EXPECT_EQ(util::readWholeFile(output), untouched);
  }
  int status = -1;
  const std::string help = testing::runProgram({CORVEX_BINARY, "encrypt", "--help"}, &status);
  EXPECT_EQ(status, 0);
  // Help exits with 0 and must show the example that reads the password from a file.
  EXPECT_NE(help.find("corvex encrypt report.pdf --password-file pw.txt -o report_locked.pdf"), std::string::npos) << help;
}

}  // namespace
}  // namespace corvex::cli
