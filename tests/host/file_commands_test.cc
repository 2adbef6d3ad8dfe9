/*
 * Tests the host's file dialog helpers and its file record reading and writing against fixed
 * inputs. Table-driven cases check how the save dialog filter is chosen from arguments or from the
 * proposed name, and which open commands have settings. Further cases check how chosen files
 * become JSON records with base64 data, how a save decodes before writing, and which folder the
 * save dialog starts in after a series of openings. Failures are compared by their exact text
 * through failureOf.
 */
#include "host/file_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/util/error.h"
#include "tests/host/failure_text.h"

namespace corvex::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using corvex::testing::failureOf;

TEST(SaveDialogFilter, FollowsTheArgumentsOrTheProposedName) {
  struct Case {
    std::string_view command;
    json args;
    std::string filterName;
    std::vector<std::string> extensions;
  };
  // For save_pdf_dialog, a .csv name still gets the PDF filter. For save_file_dialog, the
  // extension is the text after the last dot (archive.tar.gz gives gz), and a name without a dot
  // is used whole. Null filterName and extensions count as absent, while given ones are used as
  // they are.
  const Case cases[] = {
      {"save_pdf_dialog", {{"suggestedName", "x.csv"}}, "PDF Files", {"pdf"}},
      {"save_file_dialog", {{"suggestedName", "tables.csv"}}, "Files", {"csv"}},
      {"save_file_dialog", {{"suggestedName", "README"}}, "Files", {"README"}},
      {"save_file_dialog", {{"suggestedName", "archive.tar.gz"}}, "Files", {"gz"}},
      {"save_file_dialog", {{"suggestedName", "a.json"}, {"filterName", nullptr}, {"extensions", nullptr}}, "Files", {"json"}},
      {"save_file_dialog", {{"suggestedName", "p.zip"}, {"filterName", "ZIP Files"}, {"extensions", {"zip"}}}, "ZIP Files", {"zip"}},
      {"save_file_dialog", {{"suggestedName", "w"}, {"filterName", "CorvexPDF Workflow"}}, "CorvexPDF Workflow", {"w"}},
  };
  for (const auto& c : cases) {
    const FileFilter filter = saveDialogFilter(c.command, c.args);
    EXPECT_EQ(filter.name, c.filterName) << c.args;
    EXPECT_EQ(filter.extensions, c.extensions) << c.args;
  }
  // A single string for extensions is rejected; it must be a list of text.
  EXPECT_EQ(failureOf([] {
              saveDialogFilter("save_file_dialog", {{"suggestedName", "a"}, {"extensions", "zip"}});
            }),
            "invalid args `extensions` for command `save_file_dialog`: expected a list of text");
  EXPECT_EQ(failureOf([] { requireTextArgument("save_pdf_dialog", json::object(), "data"); }),
            "invalid args `data` for command `save_pdf_dialog`: expected text");
}

TEST(OpenDialogSettings, KnowsTheFourOpenCommands) {
  EXPECT_EQ(openDialogSettings("open_pdf_dialog")->fallbackName, "document.pdf");
  EXPECT_EQ(openDialogSettings("open_files_dialog")->fallbackName, "file");
  EXPECT_TRUE(openDialogSettings("open_files_dialog")->multiple);
  EXPECT_EQ(openDialogSettings("open_image_dialog")->fallbackName, "image.png");
  EXPECT_EQ(openDialogSettings("open_certificate_dialog")->filter.extensions, (std::vector<std::string>{"p12", "pfx"}));
  // Save commands have no open settings, so the lookup returns null.
  EXPECT_EQ(openDialogSettings("save_pdf_dialog"), nullptr);
}

class FileRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps separate test processes apart. Anything left in the folder
    // from an earlier run is removed before it is recreated.
    folder_ = fs::temp_directory_path() / ("corvex-records-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(FileRecords, ReadsChosenFilesIntoRecordsAndFailsWholeOnAnUnreadableOne) {
  std::ofstream(folder_ / "a.pdf", std::ios::binary) << "%PDF";
  // A temporary stream that writes nothing leaves an empty file, whose record data is the empty
  // string.
  std::ofstream(folder_ / "empty.png", std::ios::binary);
  EXPECT_EQ(readFileRecord(folder_ / "a.pdf", "document.pdf"),
            (json{{"path", (folder_ / "a.pdf").string()}, {"name", "a.pdf"}, {"data", "JVBERg=="}}));
  EXPECT_EQ(readFileRecord(folder_ / "empty.png", "file").at("data"), "");
  EXPECT_EQ(readFileRecords({folder_ / "empty.png", folder_ / "a.pdf"}, "file").size(), 2U);
  // One unreadable path fails the whole call; no records are returned for the files that could be
  // read.
  EXPECT_EQ(failureOf([&] {
              readFileRecords({folder_ / "a.pdf", folder_ / "gone.pdf"}, "file");
            }),
            "Failed to read file: No such file or directory");
}

TEST_F(FileRecords, SavesDecodeAfterChoosingAndWriteWhole) {
  // Twelve base64 characters with one '=' decode to 8 bytes, the size checked on the next line.
  EXPECT_EQ(writeSaveRecord(folder_ / "out.pdf", "JVBERi0xLjc="), (json{{"success", true}, {"path", (folder_ / "out.pdf").string()}}));
  EXPECT_EQ(fs::file_size(folder_ / "out.pdf"), 8U);
  // '!' is character 33, at zero-based offset 5. The missing bad.pdf shows that decoding fails
  // before anything is written.
  EXPECT_EQ(failureOf([&] { writeSaveRecord(folder_ / "bad.pdf", "JVBER!=="); }), "Failed to decode base64: Invalid symbol 33, offset 5.");
  EXPECT_FALSE(fs::exists(folder_ / "bad.pdf"));
  // The missing "no" folder is not created, so the write fails with the system's message.
  EXPECT_EQ(failureOf([&] { writeSaveRecord(folder_ / "no" / "x.pdf", ""); }), "Failed to write file: No such file or directory");
}

TEST(DialogFolders, TheSaveDialogStartsWhereTheLastDocumentWasOpened) {
  struct Case {
    std::string_view name;
    std::vector<std::vector<fs::path>> openings;  // what each open dialog returned, in order
    fs::path startsIn;
  };
  // In one opening, a PDF wins over pictures, and .PDF counts as a PDF. With no PDF, the first
  // file's folder is used. An empty opening, as from a cancelled dialog, leaves the remembered
  // folder unchanged.
  const Case cases[] = {
      {"nothing opened yet: the documents folder", {}, "/home/u/Documents"},
      {"a cancelled dialog changes nothing", {{}}, "/home/u/Documents"},
      {"one PDF: its folder", {{"/data/reports/q3.pdf"}}, "/data/reports"},
      {"pictures before a PDF: the PDF's folder", {{"/pics/a.png", "/scans/b.PDF", "/x/c.pdf"}}, "/scans"},
      {"pictures only: the first picture's folder", {{"/pics/a.png", "/other/b.jpg"}}, "/pics"},
      {"a later opening replaces an earlier one", {{"/one/a.pdf"}, {"/two/b.pdf"}}, "/two"},
      {"a later cancelled opening keeps the earlier folder", {{"/one/a.pdf"}, {}}, "/one"},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh folders, so openings from one case never carry into the next.
    DialogFolders folders{.documents = "/home/u/Documents", .lastDocument = {}};
    for (const auto& opened : c.openings) rememberOpenedDocument(folders, opened);
    EXPECT_EQ(saveDialogFolder(folders), c.startsIn) << c.name;
  }
  EXPECT_TRUE(openDialogSettings("open_pdf_dialog")->opensDocument);
  EXPECT_TRUE(openDialogSettings("open_files_dialog")->opensDocument);
  EXPECT_FALSE(openDialogSettings("open_image_dialog")->opensDocument);
  EXPECT_FALSE(openDialogSettings("open_certificate_dialog")->opensDocument);
}

}  // namespace
}  // namespace corvex::host
