// `corvex export` run as a real process on real files, its output read back by qpdf and pdftotext.

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace {

namespace fs = std::filesystem;
using corvex::testing::buildPdf;
using corvex::testing::pageText;
using corvex::testing::runProgram;
using corvex::testing::runQpdfCheck;

// A directory of its own for each test, removed afterwards.
class ExportCommand : public ::testing::Test {
 protected:
  // Every test starts from the same three-page in.pdf, whose pages read one, two and three; the
  // third carries its own rotation of 90 degrees, which the rotation checks below add to.
  void SetUp() override {
    corvex::util::writeFileAtomically(dir_ / "in.pdf",
                                      buildPdf({.pages = {{.text = "one"}, {.text = "two"}, {.text = "three", .rotate = 90}}}));
  }

  // Serialises the request and writes it beside in.pdf, so a relative "pdf" path in it resolves to
  // this folder; writing the default name again replaces the previous request.
  fs::path writeRequest(const nlohmann::json& request, const std::string& name = "request.json") {
    const auto text = request.dump();
    corvex::util::writeFileAtomically(dir_ / name, std::vector<uint8_t>(text.begin(), text.end()));
    return dir_ / name;
  }

  // Runs corvex with the arguments; returns standard output and error together.
  std::string corvex(std::vector<std::string> arguments, int* status) {
    // The arguments are taken by value, so putting the binary in front as the program name leaves
    // the caller's vector unchanged.
    arguments.insert(arguments.begin(), CORVEX_BINARY);
    return runProgram(arguments, status);
  }

  std::vector<uint8_t> read(const std::string& name) { return corvex::util::readWholeFile(dir_ / name); }

  // folder_ must stay declared above dir_: members are initialised in declaration order, and dir_
  // is initialised from folder_'s path.
  corvex::testing::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

// Reads the /Rotate entry of every page of the written PDF in page order, so a test can compare
// the final rotations.
std::vector<int> rotationsOf(const std::vector<uint8_t>& pdf) {
  QPDF qpdf;
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<int> rotations;
  for (auto& page : QPDFPageDocumentHelper(qpdf).getAllPages())
    rotations.push_back(page.getObjectHandle().getKey("/Rotate").getIntValueAsInt());
  return rotations;
}

// pageOrder lists original page numbers, and pageRotations and elements are keyed by original
// numbers too. Output page 1 is original page 3, turned 90 + 270 = 360, which shows as 0. Output
// page 2 is original page 1, turned -90, which shows as 270.
TEST_F(ExportCommand, WritesThePagesInOrderWithTheirFinalRotation) {
  // The working PDF is named relative to the request file, not to the current directory.
  const auto request = writeRequest({{"pdf", "in.pdf"},
                                     {"pageOrder", {3, 1}},
                                     {"pageRotations", {{"3", 270}, {"1", -90}}},
                                     {"storedMetadata", {{"title", "Quarterly"}}},
                                     {"elements", {{"annotations", {{"1", nlohmann::json::array()}}}}}});
  int status = -1;
  const auto output = corvex({"export", request.string(), "-o", (dir_ / "out.pdf").string(), "--json"}, &status);
  ASSERT_EQ(status, 0) << output;
  // With --json the whole output is one JSON reply: pages counts the pages written, and bytes must
  // equal the size of the file on disk.
  const auto reply = nlohmann::json::parse(output);
  EXPECT_EQ(reply["pages"], 2);
  EXPECT_EQ(reply["warnings"], nlohmann::json::array());

  const auto pdf = read("out.pdf");
  EXPECT_EQ(reply["bytes"], pdf.size());
  std::string check;
  EXPECT_EQ(runQpdfCheck(pdf, &check), 0) << check;
  EXPECT_EQ(pageText(pdf, 1), "three");
  EXPECT_EQ(pageText(pdf, 2), "one");
  EXPECT_EQ(rotationsOf(pdf), (std::vector<int>{0, 270}));  // own 90 + 270; 0 − 90
  // pdfinfo prints the document title, so finding it shows that storedMetadata reached the output
  // file.
  EXPECT_NE(runProgram({"pdfinfo", (dir_ / "out.pdf").string()}).find("Quarterly"), std::string::npos);
}

TEST_F(ExportCommand, ReplacesAnInputGivenAsOutputAndWritesToStandardOutput) {
  const auto request = writeRequest({{"pdf", "in.pdf"}, {"pageOrder", {2}}});
  int status = -1;
  // Naming in.pdf as the output overwrites the very PDF the request reads; without --json a
  // successful export prints nothing.
  auto output = corvex({"export", request.string(), "-o", (dir_ / "in.pdf").string()}, &status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
  const auto replaced = read("in.pdf");
  EXPECT_EQ(runQpdfCheck(replaced), 0);
  EXPECT_EQ(pageText(replaced, 1), "two");
  EXPECT_EQ(rotationsOf(replaced).size(), 1u);

  // in.pdf now holds that one page.
  output = corvex({"export", writeRequest({{"pdf", "in.pdf"}, {"pageOrder", {1}}}).string(), "-o", "-"}, &status);
  ASSERT_EQ(status, 0);
  // With "-o -" the PDF bytes are the standard output, so they are checked as a PDF directly;
  // pageOrder {1} of the now one-page file yields its only page, "two".
  const std::vector<uint8_t> streamed(output.begin(), output.end());
  EXPECT_EQ(runQpdfCheck(streamed), 0);
  EXPECT_EQ(pageText(streamed, 1), "two");
}

// Each refusal must exit with status 2 and leave out.pdf holding its four earlier bytes, showing
// that nothing was written over it.
TEST_F(ExportCommand, RefusesWithExitStatusTwoAndLeavesTheOutputAlone) {
  corvex::util::writeFileAtomically(dir_ / "out.pdf", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
  // broken.json ends right after an opening brace and a quote, so it fails JSON parsing before any
  // request field is looked at.
  corvex::util::writeFileAtomically(dir_ / "broken.json", std::vector<uint8_t>{'{', '"'});
  // The missing.pdf message names the path under the test folder, so the relative name was
  // resolved against the request's folder. The request.json case points pdf at the request file
  // itself, which is JSON and not a PDF. The last case asks to redact text the document does not
  // contain.
  const std::vector<std::pair<nlohmann::json, std::string>> cases{
      {{{"pdf", "in.pdf"}, {"pageOrder", nlohmann::json::array()}}, "corvex export: Invalid export request: pageOrder is empty."},
      {{{"pdf", {{"$blob", 0}}}, {"pageOrder", {1}}}, "corvex export: Invalid export request: pdf must be the path of the working PDF."},
      {{{"pdf", "missing.pdf"}, {"pageOrder", {1}}},
       "corvex export: Could not read " + (dir_ / "missing.pdf").string() + ": No such file or directory."},
      {{{"pdf", "request.json"}, {"pageOrder", {1}}}, "corvex export: The document could not be read for export"},
      {{{"pdf", "in.pdf"}, {"pageOrder", {1}}, {"editRecords", {{{"text", "not in the document"}, {"occurrence", 1}}}}},
       "corvex export: Text redaction error: "},
  };
  // Messages are matched as substrings, so a case may give only the start of a message whose end
  // varies.
  for (const auto& [json, message] : cases) {
    const auto request = writeRequest(json);
    int status = -1;
    const auto output = corvex({"export", request.string(), "-o", (dir_ / "out.pdf").string()}, &status);
    EXPECT_EQ(status, 2) << json.dump();
    EXPECT_NE(output.find(message), std::string::npos) << output;
    EXPECT_EQ(read("out.pdf"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'})) << json.dump();
  }
  int status = -1;
  // Under --json, a request that is not valid JSON is reported as an object with an "error" key,
  // still with status 2.
  const auto output = corvex({"export", (dir_ / "broken.json").string(), "-o", (dir_ / "out.pdf").string(), "--json"}, &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(output.find("{\"error\":\"The request " + (dir_ / "broken.json").string() + " is not valid JSON: "), std::string::npos)
      << output;
  EXPECT_EQ(read("out.pdf"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// A record that cannot be placed is skipped with a warning and exit status 3, yet the output is
// still written. The warning names the record by its list, key and index: here the first OCR block
// under key 3, one of whose bounds is null. It is reported even though only page 1 is exported.
TEST_F(ExportCommand, SkippedRecordsAreWarningsWithExitStatusThree) {
  const auto request = writeRequest({{"pdf", "in.pdf"},
                                     {"pageOrder", {1}},
                                     {"elements", {{"ocrTextBlocks", {{"3", {{{"text", "x"}, {"bounds", {0, nullptr, 1, 0.1}}}}}}}}}});
  int status = -1;
  auto output = corvex({"export", request.string(), "-o", (dir_ / "out.pdf").string()}, &status);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(output, "corvex export: warning: elements.ocrTextBlocks[3][0] was skipped: it has no position.\n");
  EXPECT_EQ(runQpdfCheck(read("out.pdf")), 0);
  EXPECT_EQ(pageText(read("out.pdf"), 1), "one");

  // --quiet removes the warning text but keeps exit status 3, so a caller can still tell that
  // records were skipped.
  output = corvex({"export", request.string(), "-o", (dir_ / "quiet.pdf").string(), "--quiet"}, &status);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(output, "");
  EXPECT_EQ(runQpdfCheck(read("quiet.pdf")), 0);
}

TEST_F(ExportCommand, DrawsElementsDecorationsAndLinksFromTheRequestFile) {
  // A 1 × 1 red PNG as the editor's data URL.
  const std::string redPixel =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
  // With pageOrder {2, 1}, the link keyed to original page 2 must land on output page 1, and the
  // signature keyed to original page 1 on output page 2; the URL keeps its space as written.
  const auto request = writeRequest(
      {{"pdf", "in.pdf"},
       {"pageOrder", {2, 1}},
       {"watermarkSettings", {{"enabled", true}, {"text", "DRAFT"}}},
       {"elements",
        {{"signatures", {{"1", {{{"id", "s"}, {"x", 100}, {"y", 300}, {"width", 120}, {"height", 40}, {"data", redPixel}}}}}},
         {"shapes", {{"1", {{{"type", "rectangle"}, {"x", 100}, {"y", 400}, {"hasFill", true}}}}}},
         {"linkAnnotations",
          {{"2", {{{"elementId", 17}, {"url", "https://example.org/a b"}, {"x", 10}, {"y", 10}, {"width", 50}, {"height", 20}}}}}}}}});
  int status = -1;
  const auto output = corvex({"export", request.string(), "-o", (dir_ / "out.pdf").string()}, &status);
  ASSERT_EQ(status, 0) << output;
  const auto pdf = read("out.pdf");
  std::string check;
  ASSERT_EQ(runQpdfCheck(pdf, &check), 0) << check;
  // mutool's extracted text must hold both the page text and the watermark text drawn over it.
  const auto text = corvex::testing::extractTextWith("mutool", pdf);
  EXPECT_NE(text.find("two"), std::string::npos) << text;
  EXPECT_NE(text.find("DRAFT"), std::string::npos) << text;

  QPDF qpdf;
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  auto pages = QPDFPageDocumentHelper(qpdf).getAllPages();
  auto link = pages.at(0).getObjectHandle().getKey("/Annots").getArrayItem(0);
  EXPECT_EQ(link.getKey("/A").getKey("/URI").getUTF8Value(), "https://example.org/a b");
  // The signature's data URL becomes the only image of output page 2.
  EXPECT_EQ(pages.at(1).getImages().size(), 1u);
}

TEST_F(ExportCommand, HelpShowsAnExample) {
  int status = -1;
  const auto output = corvex({"export", "--help"}, &status);
  EXPECT_EQ(status, 0);
  // Help exits with 0 and must contain a usage example.
  EXPECT_NE(output.find("corvex export request.json -o out.pdf"), std::string::npos) << output;
}

}  // namespace
