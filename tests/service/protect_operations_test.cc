// Password protection through the service, as the editor asks for it: the export's last step,
// each split part, and the `encrypt` operation. Outputs are read back by qpdf and MuPDF.

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <chrono>
#include <optional>

#include "service/service.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// A password with non-ASCII characters, so the tests cover text that is not plain ASCII; it must
// never appear in any reply header.
const std::string PASSWORD = "Пароль-ß-fi";

// What a call returns: the reply header, plus the blob named by key when the reply is ok.
struct Reply {
  nlohmann::json header;
  std::vector<uint8_t> blob;  // the reply's `key` blob
};

// key names the header field that refers to the output blob: pdf for export and encrypt, file for
// the split archive. header.at throws if an ok reply lacks that field.
Reply call(Service& service, const std::string& op, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs, const char* key) {
  auto future = service.call(op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  Reply result{.header = view.header, .blob = {}};
  if (view.header.value("ok", false)) {
    const auto blob = view.blob(view.header.at(key));
    result.blob.assign(blob.begin(), blob.end());
  }
  return result;
}

// The revision of the file's encryption (nullopt: not encrypted), opened with `password`.
std::optional<int> encryptionRevision(const std::vector<uint8_t>& pdf, const std::string& password) {
  QPDF qpdf;
  // Parses the bytes from memory with the given password; the description "output" only names this
  // input in qpdf's messages.
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size(), password.c_str());
  if (!qpdf.isEncrypted()) return std::nullopt;
  // The /R entry of the trailer's /Encrypt dictionary is the revision of the standard security
  // handler; revision 6 is the AES-256 scheme of PDF 2.0.
  return qpdf.getTrailer().getKey("/Encrypt").getKey("/R").getIntValueAsInt();
}

// What MuPDF reads on page 1 with the password; empty when it cannot open the file with it.
std::string textWithPassword(const std::vector<uint8_t>& pdf, const std::string& password) {
  const testing::TempFile file(pdf);
  int status = -1;
  // -p passes the password to mutool, and -F txt with -o - prints the text of page 1 to standard
  // output; a failing exit status turns into empty text.
  const std::string text = testing::runProgram({"mutool", "draw", "-q", "-F", "txt", "-o", "-", "-p", password, file.path(), "1"}, &status);
  return status == 0 ? text : "";
}

// True when qpdf --check succeeds without any password, so every encrypted output is expected to
// make it fail.
bool opensWithout(const std::vector<uint8_t>& pdf) {
  const testing::TempFile file(pdf);
  int status = -1;
  testing::runProgram({"qpdf", "--check", file.path()}, &status);
  return status == 0;
}

struct ExportCase {
  std::string name;
  nlohmann::json extra;  // added to the request
  bool protectedOutput;
  std::string firstPage;  // an unedited source is written as it came, in its own order
};

TEST(ExportOperation, EncryptsTheFinalBytesLastWhenAPasswordIsGivenAndNeverEchoesIt) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Budget draft"}, {.text = "Appendix"}}});
  // The source pages are Budget draft then Appendix, and every request reverses them with
  // pageOrder 2, 1. Appendix therefore comes first unless uneditedSource keeps the file's own
  // order.
  const std::vector<ExportCase> cases{
      {"no password", nlohmann::json::object(), false, "Appendix"},
      {"an empty password is no protection", {{"password", ""}}, false, "Appendix"},
      {"a password", {{"password", PASSWORD}}, true, "Appendix"},
      {"a password with compression: compressed first, then encrypted",
       {{"password", PASSWORD}, {"compressionLevel", "max"}},
       true,
       "Appendix"},
      {"a password with an unedited source",
       {{"password", PASSWORD}, {"compressionLevel", "low"}, {"uneditedSource", true}},
       true,
       "Budget draft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json header{{"pdf", {{"$blob", 0}}}, {"pageOrder", {2, 1}}};
    // update merges the case's fields over the base request, adding the password and compression
    // keys.
    header.update(c.extra);
    const Reply reply = call(service, "export", header, {input}, "pdf");
    ASSERT_TRUE(reply.header.value("ok", false)) << reply.header.dump();
    // The whole serialised header is searched, so the password may not appear in any field.
    EXPECT_EQ(reply.header.dump().find(PASSWORD), std::string::npos);
    EXPECT_EQ(opensWithout(reply.blob), !c.protectedOutput);
    if (c.protectedOutput) {
      EXPECT_EQ(encryptionRevision(reply.blob, PASSWORD), 6);
      EXPECT_NE(textWithPassword(reply.blob, PASSWORD).find(c.firstPage), std::string::npos);
      // Encrypted output still begins with the PDF 1.7 header.
      EXPECT_EQ(std::string(reply.blob.begin(), reply.blob.begin() + 8), "%PDF-1.7");
    } else {
      EXPECT_EQ(testing::pageText(reply.blob, 1), c.firstPage);
    }
  }
  // A password given as a number is refused, not converted to text.
  const Reply wrong = call(service, "export", {{"pdf", {{"$blob", 0}}}, {"pageOrder", {1}}, {"password", 1234}}, {input}, "pdf");
  EXPECT_EQ(wrong.header.value("error", ""), "Invalid export request: password must be text.");
}

TEST(SplitOperation, EncryptsEveryPartOnItsOwnWithTheSplitsPassword) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}, {.text = "Bravo"}, {.text = "Charlie"}}});
  const Reply zip = call(
      service, "split", {{"pdf", {{"$blob", 0}}}, {"mode", "ranges"}, {"spec", "1-2, 3"}, {"baseName", "memo.pdf"}, {"password", PASSWORD}},
      {input}, "file");
  ASSERT_TRUE(zip.header.value("ok", false)) << zip.header.dump();
  EXPECT_EQ(zip.header.dump().find(PASSWORD), std::string::npos);
  const auto entries = testing::readZipEntries(zip.blob);
  ASSERT_EQ(entries.size(), 2u);
  const std::vector<std::string> firstPages{"Alpha", "Charlie"};
  // Each entry is checked on its own: it is encrypted at revision 6, it opens with the password,
  // and its first page is Alpha or Charlie.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(entries[k].name);
    EXPECT_FALSE(opensWithout(entries[k].bytes));
    EXPECT_EQ(encryptionRevision(entries[k].bytes, PASSWORD), 6);
    EXPECT_NE(textWithPassword(entries[k].bytes, PASSWORD).find(firstPages[k]), std::string::npos);
  }
  // Without a password the parts stay plain.
  const Reply plain =
      call(service, "split", {{"pdf", {{"$blob", 0}}}, {"mode", "ranges"}, {"spec", "3"}, {"baseName", "memo.pdf"}}, {input}, "file");
  ASSERT_TRUE(plain.header.value("ok", false));
  EXPECT_EQ(testing::pageText(plain.blob, 1), "Charlie");
}

TEST(EncryptOperation, ProtectsAFinishedPdfAndRefusesAMissingPassword) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Assembled pages"}}});
  const Reply reply = call(service, "encrypt", {{"pdf", {{"$blob", 0}}}, {"password", PASSWORD}}, {input}, "pdf");
  ASSERT_TRUE(reply.header.value("ok", false)) << reply.header.dump();
  EXPECT_EQ(reply.header.dump().find(PASSWORD), std::string::npos);
  EXPECT_FALSE(opensWithout(reply.blob));
  EXPECT_NE(textWithPassword(reply.blob, PASSWORD).find("Assembled pages"), std::string::npos);
  // Every refusal still sends the input blob, so the missing-pdf message comes from the header
  // lacking a pdf reference, not from missing bytes.
  const std::vector<std::pair<nlohmann::json, std::string>> refusals{
      {{{"password", PASSWORD}}, "Invalid arguments for encrypt: pdf is missing."},
      {{{"pdf", {{"$blob", 0}}}}, "Invalid arguments for encrypt: password is missing."},
      {{{"pdf", {{"$blob", 0}}}, {"password", ""}}, "Invalid arguments for encrypt: password is empty."},
  };
  for (const auto& [header, message] : refusals)
    EXPECT_EQ(call(service, "encrypt", header, {input}, "pdf").header.value("error", ""), message);
}

}  // namespace
}  // namespace corvex::service
