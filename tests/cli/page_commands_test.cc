// `corvex split` and `corvex pages` run as real processes on real files, their outputs read back
// by qpdf, pdftotext and libzip.

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace {

namespace fs = std::filesystem;
using corvex::testing::buildPdf;
using corvex::testing::pageText;
using corvex::testing::runProgram;
using corvex::testing::runQpdfCheck;

// Each test gets a fresh temporary folder holding report.pdf, six pages whose texts are "Page 1"
// to "Page 6"; the refusal messages below rely on that count of six.
class PageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    corvex::testing::FixtureDocument document;
    for (int page = 1; page <= 6; ++page) document.pages.push_back({.text = "Page " + std::to_string(page)});
    // Index 3 is page 4, given a rotation of 180 so the tests can see an existing rotation carried
    // through split and combined with --rotate.
    document.pages[3].rotate = 180;
    corvex::util::writeFileAtomically(dir_ / "report.pdf", buildPdf(document));
  }

  // Takes the arguments by value, so the binary path can be put in front without touching the
  // caller's list; runProgram reports the exit code through status.
  std::string corvex(std::vector<std::string> arguments, int* status) {
    arguments.insert(arguments.begin(), CORVEX_BINARY);
    return runProgram(arguments, status);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<uint8_t> read(const std::string& name) { return corvex::util::readWholeFile(dir_ / name); }

  // folder_ is declared before dir_ and so is constructed first; dir_ binds to its path, and
  // swapping the two declarations would bind dir_ before the folder exists.
  corvex::testing::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

// Counts the pages with qpdf, then asks pageText for each page by its 1-based number, so the
// result lists page texts in output order.
std::vector<std::string> textsOf(const std::vector<uint8_t>& pdf) {
  QPDF qpdf;
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<std::string> texts;
  const size_t count = QPDFPageDocumentHelper(qpdf).getAllPages().size();
  for (size_t page = 1; page <= count; ++page) texts.push_back(pageText(pdf, static_cast<int>(page)));
  return texts;
}

// A page whose /Rotate is absent or not an integer counts as 0, so an unrotated page reads as 0
// rather than failing.
std::vector<int> rotationsOf(const std::vector<uint8_t>& pdf) {
  QPDF qpdf;
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<int> rotations;
  for (auto& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
    auto rotate = page.getAttribute("/Rotate", false);
    rotations.push_back(rotate.isInteger() ? rotate.getIntValueAsInt() : 0);
  }
  return rotations;
}

TEST_F(PageCommands, SplitByRangesWritesAnArchiveOfNamedParts) {
  int status = -1;
  // "1-3, 5" makes two parts, so the output is a zip archive; with --json the tool prints one
  // record line with the kind, the output path and the number of parts.
  const auto output = corvex({"split", path("report.pdf"), "--ranges", "1-3, 5", "-o", path("out.zip"), "--json"}, &status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, "{\"kind\":\"zip\",\"output\":\"" + path("out.zip") + "\",\"parts\":2}\n");

  const auto entries = corvex::testing::readZipEntries(read("out.zip"));
  ASSERT_EQ(entries.size(), 2u);
  // Each entry is named after the input's stem, then _p and its range, in the order the ranges
  // were given.
  EXPECT_EQ(entries[0].name, "report_p1-3.pdf");
  EXPECT_EQ(entries[1].name, "report_p5.pdf");
  for (const auto& entry : entries) EXPECT_EQ(runQpdfCheck(entry.bytes), 0) << entry.name;
  EXPECT_EQ(textsOf(entries[0].bytes), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
  EXPECT_EQ(textsOf(entries[1].bytes), (std::vector<std::string>{"Page 5"}));
}

TEST_F(PageCommands, SplitIntoOnePartWritesThePdfItself) {
  int status = -1;
  // A single range makes one part, and the -o path then receives the PDF itself rather than an
  // archive.
  const auto output = corvex({"split", path("report.pdf"), "--ranges", "4-5", "-o", path("part.pdf")}, &status);
  ASSERT_EQ(status, 0) << output;
  const auto pdf = read("part.pdf");
  EXPECT_EQ(runQpdfCheck(pdf), 0);
  EXPECT_EQ(textsOf(pdf), (std::vector<std::string>{"Page 4", "Page 5"}));
  // Page 4 keeps the 180 it had in report.pdf; page 5 had no rotation.
  EXPECT_EQ(rotationsOf(pdf), (std::vector<int>{180, 0}));
}

TEST_F(PageCommands, SplitRefusalsWriteNothing) {
  // Each case pairs extra options with the exact message expected; the last passes none of the
  // three split modes.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--ranges", "3-1, 9"}, "Invalid page range: 3-1, 9. This document has 6 pages; use ranges like 1-3, 5."},
      {{"--ranges", " "}, "Enter the pages to split, e.g. 1-3, 5 (this document has 6 pages)."},
      {{}, "Choose one of --ranges, --every or --single."},
  };
  // Every refusal must exit with 2, print "corvex split: " followed by the message, and leave no
  // refused.zip behind.
  for (const auto& [options, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> arguments{"split", path("report.pdf"), "-o", path("refused.zip")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    int status = -1;
    const auto output = corvex(arguments, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(output, "corvex split: " + message + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "refused.zip"));
  }
}

TEST_F(PageCommands, PagesRotatesDeletesAndReordersThroughTheExport) {
  int status = -1;
  // Deleting pages 3 and 6 leaves 1, 2, 4 and 5; --order puts 5 and 2 first and the rest follow in
  // their old order, giving 5, 2, 1, 4, with page 2 turned by 90.
  const auto output = corvex(
      {"pages", path("report.pdf"), "--rotate", "2:90", "--rotate", "4:-90", "--delete", "3,6", "--order", "5,2", "-o", path("out.pdf")},
      &status);
  ASSERT_EQ(status, 0) << output;
  const auto pdf = read("out.pdf");
  std::string check;
  EXPECT_EQ(runQpdfCheck(pdf, &check), 0) << check;
  EXPECT_EQ(textsOf(pdf), (std::vector<std::string>{"Page 5", "Page 2", "Page 1", "Page 4"}));
  // Page 4's own 180 degrees and the user's -90 make 90.
  EXPECT_EQ(rotationsOf(pdf), (std::vector<int>{0, 90, 0, 90}));
}

TEST_F(PageCommands, PagesRefusesWhatItCannotDo) {
  // Covers degrees that are not a multiple of 90, a page past the end, an unparsable value,
  // deleting all six pages, a repeated page, page 0, and ordering a page that is also deleted.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--rotate", "2:45"}, "--rotate turns pages by multiples of 90 degrees: 2:45"},
      {{"--rotate", "9:90"}, "--rotate: there is no page 9 (the document has 6 pages)."},
      {{"--rotate", "two"}, "--rotate needs PAGE:DEGREES, for example 2:90: two"},
      {{"--delete", "1,2,3,4,5,6"}, "--delete cannot remove every page: a document keeps at least one page."},
      {{"--order", "2,2"}, "--order names page 2 twice."},
      {{"--order", "0"}, "--order: there is no page 0 (the document has 6 pages)."},
      {{"--delete", "3", "--order", "3"}, "--order names page 3, which --delete removes."},
  };
  // As with split, each refusal exits 2, prints "corvex pages: " followed by the message, and
  // writes no refused.pdf.
  for (const auto& [options, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> arguments{"pages", path("report.pdf"), "-o", path("refused.pdf")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    int status = -1;
    const auto output = corvex(arguments, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(output, "corvex pages: " + message + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "refused.pdf"));
  }
}

}  // namespace
