// Password protection: outputs open in qpdf, MuPDF and poppler with the password (also typed as a
// reader prepares it) and are refused without it; the encryption is AES-256 revision 6 with every
// permission; each call is fresh; the caller's bytes stay as they were.

#include "core/protect/password_protection.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::protect {
namespace {

using testing::runProgram;
using testing::TempFile;

// The text on page 1: readers that print text must show it when given the password and never
// without it.
const std::string PAGE_TEXT = "Quarterly figures";

// Two pages with object streams turned on, so a test can see that protection writes the objects
// outside streams.
std::vector<uint8_t> plainPdf() {
  testing::FixtureDocument document;
  document.pages.push_back({.text = PAGE_TEXT});
  document.pages.push_back({.text = "Second page"});
  document.objectStreams = true;
  return testing::buildPdf(document);
}

// The input with its header declaring another version (same length, so offsets stay right).
std::vector<uint8_t> declaringVersion(std::vector<uint8_t> pdf, const std::string& version) {
  // Offset 5 is just after "%PDF-", so the version replaces the three characters there; for
  // example, "1.7" becomes "2.0".
  std::copy(version.begin(), version.end(), pdf.begin() + 5);
  return pdf;
}

// The first 8 bytes, for example "%PDF-1.7".
std::string headerOf(const std::vector<uint8_t>& pdf) { return {pdf.begin(), pdf.begin() + 8}; }

// How one reader opens a file with a password (nullptr: without one); whether it opened and what
// text it found on page 1.
struct Reader {
  std::string name;
  // Builds the argument list for a file and a password, or for no password when it is nullptr.
  std::function<std::vector<std::string>(const std::string& file, const std::string* password)> command;
  // Marks readers whose output should contain the page text.
  bool printsText;
  // poppler's tools keep at most 32 bytes of a password given on their command line.
  std::size_t longestPassword = MAX_PASSWORD_BYTES + 64;
};

const std::vector<Reader>& readers() {
  // Built once; the tests rely on mutool draw sitting at index 1.
  static const std::vector<Reader> all{
      {"qpdf --check",
       [](const std::string& file, const std::string* password) {
         std::vector<std::string> command{"qpdf"};
         if (password) command.push_back("--password=" + *password);
         command.insert(command.end(), {"--check", file});
         return command;
       },
       false},
      {"mutool draw",
       [](const std::string& file, const std::string* password) {
         std::vector<std::string> command{"mutool", "draw", "-q", "-F", "txt", "-o", "-"};
         if (password) command.insert(command.end(), {"-p", *password});
         command.insert(command.end(), {file, "1"});
         return command;
       },
       true},
      {"pdftotext",
       [](const std::string& file, const std::string* password) {
         std::vector<std::string> command{"pdftotext", "-q", "-l", "1"};
         if (password) command.insert(command.end(), {"-upw", *password});
         command.insert(command.end(), {file, "-"});
         return command;
       },
       true, 32},
      {"pdfinfo",
       [](const std::string& file, const std::string* password) {
         std::vector<std::string> command{"pdfinfo"};
         if (password) command.insert(command.end(), {"-upw", *password});
         command.push_back(file);
         return command;
       },
       false, 32},
  };
  return all;
}

struct Opened {
  bool opened;
  std::string output;
};

Opened openWith(const Reader& reader, const std::string& file, const std::string* password) {
  // A reader counts as having opened the file only when it exits with status 0; starting at -1
  // makes an unset status read as a failure.
  int status = -1;
  std::string output = runProgram(reader.command(file, password), &status);
  return {status == 0, output};
}

struct PasswordCase {
  std::string name;
  std::string password;            // what the document is protected with
  std::vector<std::string> opens;  // what a user may type to open it
  std::vector<std::string> refused;
};

TEST(PasswordProtection, OpensInEveryReaderWithThePasswordAsReadersPrepareItAndNeverWithout) {
  // long130OtherTail agrees with long130 in the first 127 bytes and differs after them, so it must
  // open. long130Changed differs at byte 90, inside the part that counts, so it must be refused.
  const std::string long130(130, 'k');
  std::string long130OtherTail = long130.substr(0, 127) + "xyz";
  std::string long130Changed = long130;
  long130Changed[90] = 'q';
  std::string cyrillic64;  // 64 two-byte letters: the 127-byte cut halves the last one
  for (int k = 0; k < 64; ++k) cyrillic64 += "Ж";
  const std::string cyrillicOtherLast = cyrillic64.substr(0, 126) + "Я";  // Я shares Ж's first byte
  // The fi ligature password opens when typed with a plain "fi", while "ss" for ß is refused.
  // cyrillic64's 128 bytes are cut to 127, which is 63 whole letters and the first byte of the
  // last. So a last letter sharing that byte opens, while 124 bytes (62 letters) are refused.
  const std::vector<PasswordCase> cases{
      {"plain ASCII", "s3cret pass", {"s3cret pass"}, {"s3cret", "S3CRET PASS"}},
      {"Cyrillic, sharp s and the fi ligature, typed with fi", "Пароль-ß-ﬁ", {"Пароль-ß-fi"}, {"Пароль-ss-fi", "Пароль-ß-f"}},
      {"over 127 bytes: only the first 127 count", long130, {long130, long130OtherTail, long130.substr(0, 127)}, {long130Changed}},
      {"the cut halves a two-byte letter", cyrillic64, {cyrillic64, cyrillicOtherLast}, {cyrillic64.substr(0, 124)}},
  };
  const std::vector<uint8_t> input = plainPdf();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFile file(applyPasswordProtectionToBytes(input, c.password));
    for (const Reader& reader : readers()) {
      SCOPED_TRACE(reader.name);
      // Passwords longer than a reader accepts are skipped for that reader, so long130 and
      // cyrillic64, at 130 and 128 bytes, are not tried with pdftotext or pdfinfo.
      if (c.password.size() > reader.longestPassword) continue;
      for (const auto& typed : c.opens) {
        const Opened opened = openWith(reader, file.path(), &typed);
        EXPECT_TRUE(opened.opened) << "typed " << typed << ": " << opened.output;
        if (reader.printsText) {
          EXPECT_NE(opened.output.find(PAGE_TEXT), std::string::npos) << opened.output;
        }
      }
      for (const auto& typed : c.refused) {
        EXPECT_FALSE(openWith(reader, file.path(), &typed).opened) << "typed " << typed;
      }
      // Without a password every reader must fail, and its output must not show the page text.
      const Opened without = openWith(reader, file.path(), nullptr);
      EXPECT_FALSE(without.opened) << without.output;
      EXPECT_EQ(without.output.find(PAGE_TEXT), std::string::npos);
    }
  }
}

// The encryption dictionary, the trailer and the file structure as qpdf reads them.
struct Written {
  std::string header{};
  int v = 0, r = 0, length = 0, p = 0;
  std::string streamMethod{}, stringMethod{}, cryptFilter{};
  int idCount = 0;
  std::string u{};
  int extensionLevel = 0;
  int objectStreamEntries = 0;
};

// Opens the output with the password, reads the encryption dictionary, the trailer's /ID and the
// catalog's ADBE extension level, and counts cross-reference entries of type 2, which are objects
// stored in object streams.
Written inspect(const std::vector<uint8_t>& pdf, const std::string& password) {
  QPDF qpdf;
  qpdf.processMemoryFile("protected", reinterpret_cast<const char*>(pdf.data()), pdf.size(), password.c_str());
  Written written{.header = headerOf(pdf)};
  auto encrypt = qpdf.getTrailer().getKey("/Encrypt");
  written.v = encrypt.getKey("/V").getIntValueAsInt();
  written.r = encrypt.getKey("/R").getIntValueAsInt();
  written.length = encrypt.getKey("/Length").getIntValueAsInt();
  written.p = encrypt.getKey("/P").getIntValueAsInt();
  written.streamMethod = encrypt.getKey("/StmF").getName();
  written.stringMethod = encrypt.getKey("/StrF").getName();
  written.cryptFilter = encrypt.getKey("/CF").getKey("/StdCF").getKey("/CFM").getName();
  written.u = encrypt.getKey("/U").getStringValue();
  auto id = qpdf.getTrailer().getKey("/ID");
  written.idCount = id.isArray() ? id.getArrayNItems() : 0;
  auto adbe = qpdf.getRoot().getKey("/Extensions").getKey("/ADBE");
  if (adbe.isDictionary()) written.extensionLevel = adbe.getKey("/ExtensionLevel").getIntValueAsInt();
  for (const auto& [object, entry] : qpdf.getXRefTable())
    if (entry.getType() == 2) ++written.objectStreamEntries;
  return written;
}

TEST(PasswordProtection, WritesAes256Revision6WithEveryPermissionAndAPdf17HeaderWhateverTheInputDeclared) {
  const std::vector<uint8_t> plain = plainPdf();
  for (const std::string version : {"1.3", "1.7", "2.0"}) {
    SCOPED_TRACE(version);
    const std::vector<uint8_t> input = declaringVersion(plain, version);
    const auto output = applyPasswordProtectionToBytes(input, "pw");
    const Written written = inspect(output, "pw");
    // Whatever version the input declared, whether 1.3, 1.7 or 2.0, the header becomes 1.7, with V
    // 5 and R 6, 256-bit keys and the AESV3 crypt filter for both streams and strings.
    EXPECT_EQ(written.header, "%PDF-1.7");
    EXPECT_EQ(written.v, 5);
    EXPECT_EQ(written.r, 6);
    EXPECT_EQ(written.length, 256);
    // A /P of -4 sets every permission bit; only the two lowest bits, which the PDF standard keeps
    // at zero, are clear.
    EXPECT_EQ(written.p, -4);
    EXPECT_EQ(written.cryptFilter, "/AESV3");
    EXPECT_EQ(written.streamMethod, "/StdCF");
    EXPECT_EQ(written.stringMethod, "/StdCF");
    EXPECT_EQ(written.idCount, 2);
    EXPECT_EQ(written.extensionLevel, 8);
    EXPECT_EQ(written.objectStreamEntries, 0) << "the input had object streams; the output has none";

    const TempFile file(output);
    int status = -1;
    // qpdf's own report of the encryption must state the same settings in words.
    const std::string shown = runProgram({"qpdf", "--password=pw", "--show-encryption", file.path()}, &status);
    EXPECT_EQ(status, 0) << shown;
    for (const std::string expected : {"R = 6", "P = -4", "file encryption method: AESv3", "modify anything: allowed",
                                       "print high resolution: allowed", "extract for any purpose: allowed"})
      EXPECT_NE(shown.find(expected), std::string::npos) << expected << " not in\n" << shown;
  }
}

TEST(PasswordProtection, EachCallIsFreshAndTheCallersBytesStayAsTheyWere) {
  const std::vector<uint8_t> input = plainPdf();
  const std::vector<uint8_t> before = input;
  const auto first = applyPasswordProtectionToBytes(input, "same password");
  const auto second = applyPasswordProtectionToBytes(input, "same password");
  EXPECT_EQ(input, before);
  // Two calls with the same input and password still produce different bytes.
  EXPECT_NE(first, second);
  // The validation salt is in /U: a fresh one on every call.
  EXPECT_NE(inspect(first, "same password").u, inspect(second, "same password").u);
  for (const auto* output : {&first, &second}) {
    const TempFile file(*output);
    const std::string pw = "same password";
    // readers()[1] is mutool draw, which prints text, so both outputs must open and show page 1.
    const Opened opened = openWith(readers()[1], file.path(), &pw);
    EXPECT_TRUE(opened.opened);
    EXPECT_NE(opened.output.find(PAGE_TEXT), std::string::npos);
  }
  // The input is still a plain document that opens without a password.
  EXPECT_EQ(testing::pageText(input, 1), PAGE_TEXT);
}

struct RefusalCase {
  std::string name;
  std::vector<uint8_t> pdf;
  std::string password;
  std::string sentence;
};

TEST(PasswordProtection, RefusesWhatItCannotProtectWithASentenceThatNeverHoldsThePassword) {
  const std::string notPdfText = "this is not a PDF at all";
  const std::vector<RefusalCase> cases{
      {"no password", plainPdf(), "", "Could not password-protect the PDF (split-export): no password was given."},
      {"a password that is not UTF-8", plainPdf(), std::string("caf\xE9-secret"), "The password is not valid UTF-8 text."},
      {"bytes that are not a PDF", {notPdfText.begin(), notPdfText.end()}, "hidden-word", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      applyPasswordProtectionToBytes(c.pdf, c.password, {.debugLabel = "split-export"});
      ADD_FAILURE() << "protected";
    } catch (const Error& e) {
      const std::string message = e.what();
      if (!c.sentence.empty()) {
        EXPECT_EQ(message, c.sentence);
      }
      // Every message either starts with the prefix naming the debugLabel or is the row's exact
      // sentence.
      EXPECT_TRUE(message.starts_with("Could not password-protect the PDF (split-export): ") || message == c.sentence) << message;
      if (!c.password.empty()) {
        // Whichever way protection failed, the password must not appear in the message.
        EXPECT_EQ(message.find(c.password), std::string::npos) << message;
      }
    }
  }
}

TEST(PreparePassword, NormalisesToNfkcAndCutsTheUtf8At127Bytes) {
  const std::string e = "e";
  // Each pair maps a given password to what preparePassword returns. Compatibility forms fold to
  // plain letters, A with a combining ring becomes one letter, the no-break space becomes a plain
  // space, and 200 'x' are cut to 127.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"ﬁle", "file"},             // ligature
      {"A\xCC\x8A", "\xC3\x85"},   // A + combining ring → Å
      {"ＡＢＣ１２３", "ABC123"},  // full-width forms
      {"a\xC2\xA0"
       "b",
       "a b"},               // no-break space
      {"Ⅻ", "XII"},          // roman numeral
      {"Пароль", "Пароль"},  // already normal
      {std::string(200, 'x'), std::string(127, 'x')},
  };
  for (const auto& [given, prepared] : cases) EXPECT_EQ(preparePassword(given), prepared) << given;
  // NFKC can lengthen text: the cut applies to the normalised bytes.
  std::string ligatures;
  // 60 ligatures are 180 bytes before normalising and 180 letters after. Cutting first would keep
  // only 42 whole ligatures, 126 bytes, and so at most 126 letters; a size of 127 therefore shows
  // that the cut comes after normalising.
  for (int k = 0; k < 60; ++k) ligatures += "ﬃ";  // 3 bytes each, 3 letters each once normalised
  EXPECT_EQ(preparePassword(ligatures).size(), MAX_PASSWORD_BYTES);
  // The result begins with the letters of the first two ligatures, not with the ligature bytes.
  EXPECT_EQ(preparePassword(ligatures).substr(0, 6), "ffiffi");
}

}  // namespace
}  // namespace corvex::protect
