// `corvex to-docx`: the real binary run on producer-style PDFs, its Word documents read back with
// python-docx.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/cli/corvex_run.h"
#include "tests/core/convert/docx/docx_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

namespace fs = std::filesystem;

// Every test runs the real binary with the to-docx verb through this wrapper.
Outcome toDocx(const std::vector<std::string>& arguments) { return runCorvex("to-docx", arguments); }

TEST(DocxCommand, WritesTheWordDocumentAndPrintsItsRecord) {
  testing::TempFolder folder;
  const auto input = folder.path() / "report.pdf";
  const auto output = folder.path() / "report.docx";
  util::writeFileAtomically(input.string(), testing::reportPdf());
  const Outcome run = toDocx({input.string(), "-o", output.string(), "--json"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto record = nlohmann::json::parse(run.output);
  const auto docx = util::readWholeFile(output.string());
  // The whole record is compared, so an added or renamed field fails the test; outputBytes must
  // equal the size of the file actually written.
  EXPECT_EQ(record, (nlohmann::json{{"output", output.string()},
                                    {"outputBytes", docx.size()},
                                    {"pageCount", 2},
                                    {"paragraphs", 12},
                                    {"images", 2},
                                    {"warnings", nlohmann::json::array()}}));
  const auto texts = testing::paragraphTexts(testing::readWordDocument(docx));
  ASSERT_FALSE(texts.empty());
  // Only the first paragraph's text is checked here; the other eleven are covered only by the
  // record's count.
  EXPECT_EQ(texts[0], "Quarterly report");
}

TEST(DocxCommand, WritesToStandardOutput) {
  testing::TempFile input(testing::linesPdf({"First page words", "Second page words"}));
  // With "-o -" the document goes to standard output, and --quiet matters because Outcome joins
  // standard output and standard error, so any printed summary would spoil the bytes read back as
  // the .docx.
  const Outcome run = toDocx({input.path(), "-o", "-", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<uint8_t> docx(run.output.begin(), run.output.end());
  EXPECT_EQ(testing::paragraphTexts(testing::readWordDocument(docx)), (std::vector<std::string>{"First page words", "Second page words"}));
}

TEST(DocxCommand, FailuresExitWithTwoAndWriteNothing) {
  testing::TempFolder folder;
  const auto input = folder.path() / "notes.pdf";
  const auto output = folder.path() / "notes.docx";
  const std::string text = "not a PDF";
  util::writeFileAtomically(input.string(), std::vector<uint8_t>(text.begin(), text.end()));
  // Bytes that are not a PDF and an input that does not exist both exit with 2 and leave no output
  // file.
  const Outcome broken = toDocx({input.string(), "-o", output.string()});
  EXPECT_EQ(broken.status, 2) << broken.output;
  EXPECT_TRUE(broken.output.starts_with("corvex to-docx: ")) << broken.output;
  EXPECT_FALSE(fs::exists(output));
  const Outcome missing = toDocx({(folder.path() / "absent.pdf").string(), "-o", output.string()});
  EXPECT_EQ(missing.status, 2) << missing.output;
  EXPECT_FALSE(fs::exists(output));
}

TEST(DocxCommand, HelpShowsAnExample) {
  const Outcome run = toDocx({"--help"});
  EXPECT_EQ(run.status, 0);
  // Help exits with 0 and must show the example command line.
  EXPECT_NE(run.output.find("corvex to-docx report.pdf -o report.docx"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace corvex::cli
