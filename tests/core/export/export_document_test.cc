/*
 * Tests how exportDocument assembles pages. Input PDFs come from the fixture builders or are
 * written by hand, are exported with an ExportRequest, and each output is checked with
 * runQpdfCheck and read back through Output. The cases cover display order and deleted pages, the
 * rotation sum, blank pages added in the editor, partial document information, bytes that are not
 * a PDF, and files without a cross-reference table. Output parses its bytes once in its
 * constructor, and its accessors index the page list filled there.
 */
#include "core/export/export_document.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <string_view>

#include "core/export/export_request.h"
#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using corvex::testing::buildPdf;
using corvex::testing::FixtureDocument;
using corvex::testing::pageText;
using corvex::testing::runQpdfCheck;

// An exported document read back with qpdf.
struct Output {
  // Declared before pdf, so it already holds the moved buffer when the constructor body hands its
  // data to processMemoryFile.
  std::vector<uint8_t> bytes;
  std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
  std::vector<QPDFPageObjectHelper> pages;

  explicit Output(std::vector<uint8_t> written) : bytes(std::move(written)) {
    pdf->processMemoryFile("export output", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  }
  int rotation(std::size_t index) { return pages.at(index).getAttribute("/Rotate", false).getIntValueAsInt(); }
  QPDFObjectHandle::Rectangle mediaBox(std::size_t index) { return pages.at(index).getMediaBox().getArrayAsRectangle(); }
  std::string info(const char* key) {
    auto value = pdf->getTrailer().getKey("/Info").getKey(key);
    // A missing or non-string entry comes back as "<absent>", so tests can tell "never set" apart
    // from an empty title.
    return value.isString() ? value.getUTF8Value() : "<absent>";
  }
};

// A failed check only records qpdf's output as the failure message. The parsed output is still
// returned, so the test goes on to report its other expectations.
Output exportAndCheck(const std::vector<uint8_t>& input, const ExportRequest& request) {
  auto result = exportDocument(input, request);
  std::string check;
  EXPECT_EQ(runQpdfCheck(result.pdf, &check), 0) << check;
  return Output(std::move(result.pdf));
}

// A plain byte search works because a stream's dictionary, including /Type /ObjStm, stays
// uncompressed even when its contents are.
bool hasObjectStreams(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.find("/ObjStm") != std::string_view::npos;
}

FixtureDocument threePages() { return {.pages = {{.text = "Page one"}, {.text = "Page two"}, {.text = "Page three"}}}; }

TEST(ExportDocument, WritesPagesInDisplayOrderDroppingDeletedOnesWithoutObjectStreams) {
  auto document = threePages();
  document.objectStreams = true;
  const auto input = buildPdf(document);
  // Without this, the later check that the output has no object streams would prove nothing.
  ASSERT_TRUE(hasObjectStreams(input));
  ASSERT_EQ(runQpdfCheck(input), 0) << "the fixture itself is valid";

  // Page 2 is left out, so it is deleted, and page 3 comes first.
  auto output = exportAndCheck(input, {.pageOrder = {3, 1}});

  ASSERT_EQ(output.pages.size(), 2u);
  EXPECT_EQ(pageText(output.bytes, 1), "Page three");
  EXPECT_EQ(pageText(output.bytes, 2), "Page one");
  EXPECT_FALSE(hasObjectStreams(output.bytes));
}

TEST(ExportDocument, SetsEachPagesFinalRotationFromItsOwnAndTheUserRotation) {
  struct Case {
    std::optional<int> own;
    int user;
    int expected;
  };
  // Expected is own plus user, reduced into 0–359. Traced: 90+270=360→0; −90+0→270; 180−90=90;
  // 450→90; an absent own counts as 0, so 0+180=180; 45 is not a quarter turn and counts as 0, so
  // 0+90=90.
  const std::vector<Case> cases{
      {.own = 90, .user = 270, .expected = 0},
      {.own = -90, .user = 0, .expected = 270},
      {.own = 180, .user = -90, .expected = 90},
      {.own = 450, .user = 0, .expected = 90},
      {.own = std::nullopt, .user = 180, .expected = 180},
      {.own = 45, .user = 90, .expected = 90},  // not a quarter turn: shown, and kept, as 0
  };
  FixtureDocument document;
  ExportRequest request;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Original page numbers start at 1 and key pageRotations. A user rotation of 0 is left out of
    // the map, which exercises the default.
    const auto original = static_cast<int>(i + 1);
    document.pages.push_back({.text = "Page " + std::to_string(original), .rotate = cases[i].own});
    request.pageOrder.push_back(original);
    if (cases[i].user != 0) request.pageRotations[original] = cases[i].user;
  }

  auto output = exportAndCheck(buildPdf(document), request);

  ASSERT_EQ(output.pages.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(output.rotation(i), cases[i].expected)
        << "page " << i + 1 << " own " << cases[i].own.value_or(0) << " user " << cases[i].user;
  }
}

TEST(ExportDocument, CountsARotationInheritedFromThePageTreeAsThePagesOwn) {
  auto document = threePages();
  // Every page inherits 90 from the tree. With order {2, 1, 3}: output 0 is page 2 with 90+0=90;
  // output 1 is page 1 with 90+90=180; output 2 is page 3 with 90+270=360, which becomes 0.
  document.inheritedRotate = 90;

  auto output = exportAndCheck(buildPdf(document), {.pageOrder = {2, 1, 3}, .pageRotations = {{1, 90}, {3, 270}}});

  EXPECT_EQ(output.rotation(0), 90);
  EXPECT_EQ(output.rotation(1), 180);
  EXPECT_EQ(output.rotation(2), 0);
  EXPECT_EQ(pageText(output.bytes, 1), "Page two");
}

TEST(ExportDocument, WritesPagesAddedDuringTheSessionAsBlankPagesOfTheirSize) {
  const auto input = buildPdf({.pages = {{.text = "Page one"}, {.text = "Page two"}}});

  // Pages 3 and 4 do not exist in the two-page input, so both are written blank. Page 4 takes its
  // 300×400 size and lands at index 1. Page 3 has no entry, so it takes DEFAULT_BLANK_PAGE_SIZE
  // and lands at index 3.
  auto output = exportAndCheck(
      input, {.pageOrder = {1, 4, 2, 3}, .pageRotations = {{4, 90}}, .blankPageSizes = {{4, {.width = 300, .height = 400}}}});

  ASSERT_EQ(output.pages.size(), 4u);
  EXPECT_EQ(pageText(output.bytes, 1), "Page one");
  EXPECT_EQ(pageText(output.bytes, 2), "");
  EXPECT_EQ(pageText(output.bytes, 3), "Page two");
  EXPECT_DOUBLE_EQ(output.mediaBox(1).urx, 300);
  EXPECT_DOUBLE_EQ(output.mediaBox(1).ury, 400);
  EXPECT_EQ(output.rotation(1), 90);
  EXPECT_NEAR(output.mediaBox(3).urx, DEFAULT_BLANK_PAGE_SIZE.width, 1e-3);
  EXPECT_NEAR(output.mediaBox(3).ury, DEFAULT_BLANK_PAGE_SIZE.height, 1e-3);
}

TEST(ExportDocument, SetsOnlyTheDocumentInformationTheUserFilledIn) {
  auto document = threePages();
  document.subject = "Original subject";
  const auto input = buildPdf(document);

  // Only title, author and keywords are given. Subject keeps the file's value, and the keyword
  // list is written joined by a space.
  auto edited = exportAndCheck(input, {.pageOrder = {1, 2, 3},
                                       .storedMetadata = DocumentInformation{
                                           .title = "Relatório trimestral", .author = "Ana Lopes", .keywords = {"alpha", "beta"}}});
  EXPECT_EQ(edited.info("/Title"), "Relatório trimestral");
  EXPECT_EQ(edited.info("/Author"), "Ana Lopes");
  EXPECT_EQ(edited.info("/Subject"), "Original subject");
  EXPECT_EQ(edited.info("/Keywords"), "alpha beta");

  // Without storedMetadata the information dictionary is left as read. Title stays absent because
  // the fixture never set one.
  auto untouched = exportAndCheck(input, {.pageOrder = {1, 2, 3}});
  EXPECT_EQ(untouched.info("/Title"), "<absent>");
  EXPECT_EQ(untouched.info("/Subject"), "Original subject");
}

TEST(ExportDocument, RefusesBytesThatAreNotAPdf) {
  const std::string garbage = "This is not a PDF at all, just some text.";
  const std::span bytes(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size());
  try {
    // Text that is not a PDF must throw Error with the fixed prefix. Returning normally fails the
    // test.
    exportDocument(bytes, {.pageOrder = {1}});
    FAIL() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("The document could not be read for export: ")) << e.what();
  }
}

TEST(ExportDocument, ADocumentWithoutCrossReferenceTableOrSizeIsWrittenWhole) {
  // Hand-written or truncated files: no xref table, a trailer without /Size.
  const std::string damaged =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</Font<</F1<</Type/Font/Subtype/Type1"
      "/BaseFont/Helvetica>>>>>>>>endobj\n4 0 obj<</Length 42>>stream\nBT /F1 12 Tf 72 720 Td (Order form) Tj ET\nendstream endobj\n"
      "trailer<</Root 1 0 R>>\n%%EOF\n";
  // The file has no xref table and its trailer has no /Size. The export must still yield a file
  // qpdf checks without any warning, with the page text still readable.
  const auto result = exportDocument(std::span(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size()), {.pageOrder = {1}});
  std::string check;
  EXPECT_EQ(runQpdfCheck(result.pdf, &check), 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  EXPECT_EQ(pageText(result.pdf, 1), "Order form");
}

}  // namespace
}  // namespace corvex::exporting
