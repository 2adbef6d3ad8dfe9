// Whole PDFs converted to Word documents and read back as a reader sees them: python-docx for the
// paragraphs, runs, numbering and pictures, LibreOffice and pdftotext for the text in order.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert/docx/docx_export.h"
#include "core/convert/docx/ooxml_writer.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "tests/core/convert/docx/docx_fixtures.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::convert {
namespace {

using nlohmann::json;

// Returns the first paragraph whose text matches exactly; throwing when none does turns a missing
// paragraph into a test error that names the text.
const json& paragraphWithText(const json& document, const std::string& text) {
  for (const auto& paragraph : document.at("paragraphs"))
    if (paragraph.at("text") == text) return paragraph;
  throw std::runtime_error("no paragraph \"" + text + "\"");
}

TEST(DocxExport, AReportBecomesParagraphsListItemsMarkedRunsAndPictures) {
  // Converts the fixtures' two-page report: a text page, then a picture page.
  const DocxExportResult result = convertPdfDataToDocx(testing::reportPdf());
  EXPECT_EQ(result.pageCount, 2);
  EXPECT_EQ(result.images, 2);
  // Of the 14 paragraphs that are not page breaks, two hold only pictures, which leaves the 12
  // counted here.
  EXPECT_EQ(result.paragraphs, 12);
  EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
  // python-docx, through the fixtures' reader script, turns the package into JSON.
  const json document = testing::readWordDocument(result.docx);

  EXPECT_EQ(testing::paragraphTexts(document),
            (std::vector<std::string>{"Quarterly report", "The committee met to review and co-operate on Work plans.", "First item",
                                      "Second item", "Loose end", "Roman item", "Dotted item", "Highlighted after", "Underlined after",
                                      "Struck after", "Figure above", "", "Figure below", ""}));
  // One page break, where the second page begins.
  const auto& paragraphs = document.at("paragraphs");
  // 15 = 14 paragraphs with text or pictures plus one page break, at index 10, between "Struck
  // after" and "Figure above".
  ASSERT_EQ(paragraphs.size(), 15u);
  EXPECT_TRUE(paragraphs[10].at("pageBreak"));
  EXPECT_EQ(paragraphs[11].at("text"), "Figure above");

  const json& heading = paragraphWithText(document, "Quarterly report");
  ASSERT_EQ(heading.at("runs").size(), 1u);
  EXPECT_EQ(heading.at("runs")[0].at("font"), "Helvetica");  // "ABCDEF+Helvetica-Bold" through the font map
  // Run sizes are in half points: 36 is the heading's 18 pt, and 22 below is the body's 11 pt.
  EXPECT_EQ(heading.at("runs")[0].at("halfPoints"), 36);
  EXPECT_TRUE(heading.at("runs")[0].at("bold"));
  EXPECT_EQ(heading.at("spacing"), json::array({120, 200}));
  for (const auto& run : paragraphWithText(document, "The committee met to review and co-operate on Work plans.").at("runs")) {
    EXPECT_FALSE(run.at("bold")) << run.dump();
    EXPECT_EQ(run.at("halfPoints"), 22) << run.dump();
    EXPECT_EQ(run.at("color"), "000000");
  }

  struct ListCase {
    std::string text;
    std::string format;
    std::string marker;
  };
  // Each marker style in the fixture maps to one of two definitions: the numbers and the roman
  // "I)" to decimal "%1.", the dash and the last marker to a bullet, all at level 0.
  for (const auto& c : std::vector<ListCase>{{"First item", "decimal", "%1."},
                                             {"Second item", "decimal", "%1."},
                                             {"Loose end", "bullet", "\u2022"},
                                             {"Roman item", "decimal", "%1."},
                                             {"Dotted item", "bullet", "\u2022"}}) {
    SCOPED_TRACE(c.text);
    const json& item = paragraphWithText(document, c.text);
    ASSERT_TRUE(item.at("numbering").is_object());
    EXPECT_EQ(item.at("numbering").at("level"), 0);
    EXPECT_EQ(item.at("numbering").at("definition").at("format"), c.format);
    EXPECT_EQ(item.at("numbering").at("definition").at("text"), c.marker);
    EXPECT_EQ(item.at("spacing"), json::array({60, 60}));
  }
  // The heading is not a list item, so it carries no numbering.
  EXPECT_TRUE(heading.at("numbering").is_null());

  struct MarkCase {
    std::string text;
    json highlight;
    bool underline;
    bool strike;
  };
  // Each marked line must come out as three runs: the marked word first and "after", under the
  // link, third.
  for (const auto& c : std::vector<MarkCase>{{"Highlighted after", "yellow", false, false},
                                             {"Underlined after", nullptr, true, false},
                                             {"Struck after", nullptr, false, true}}) {
    SCOPED_TRACE(c.text);
    const json& runs = paragraphWithText(document, c.text).at("runs");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].at("highlight"), c.highlight);
    EXPECT_EQ(runs[0].at("underline"), c.underline);
    EXPECT_EQ(runs[0].at("strike"), c.strike);
    EXPECT_EQ(runs[2].at("text"), "after");  // the link over it marks nothing
    EXPECT_TRUE(runs[2].at("highlight").is_null() && !runs[2].at("underline") && !runs[2].at("strike"));
  }

  // 800 × 400 points are 1067 × 533 pixels, scaled to the largest width: 624 × 312.
  EXPECT_EQ(paragraphs[12].at("pictures"), json::parse(R"([{"cx": 5943600, "cy": 2971800}])"));
  EXPECT_TRUE(paragraphs[12].at("centred"));
  EXPECT_EQ(paragraphs[12].at("spacing"), json::array({240, 240}));
  // Im2 is drawn at 100 × 50 points, which is 133.3 × 66.7 pixels, rounded and then multiplied by
  // 9525.
  EXPECT_EQ(paragraphs[14].at("pictures"), json::parse(R"([{"cx": 1266825, "cy": 638175}])"));  // 133 × 67
  // The raw RGB image becomes PNG media and the DCT-encoded one stays JPEG, numbered in order of
  // appearance.
  EXPECT_EQ(document.at("media"), json::array({"/word/media/image1.png", "/word/media/image2.jpeg"}));
  // Page size is in twips, 20 per point: 612 × 20 = 12240 and 792 × 20 = 15840, whatever the PDF
  // pages measured.
  EXPECT_EQ(document.at("page"), json::array({12240, 15840, 1440}));
}

TEST(DocxExport, WhiteSpaceOnlyPagesGiveOnlyPageBreaks) {
  // Two text objects draw only spaces, one through Tj and one through a TJ array with an offset.
  const std::string blank = "BT /F1 12 Tf 72 720 Td (    ) Tj 0 -14 Td [(  )-500( )] TJ ET";
  const DocxExportResult result = convertPdfDataToDocx(testing::contentPagesPdf({blank, blank, blank}));
  // Blank pages give no paragraphs, yet three pages still give the two breaks where the second and
  // third pages begin.
  EXPECT_EQ(result.paragraphs, 0);
  const json document = testing::readWordDocument(result.docx);
  ASSERT_EQ(document.at("paragraphs").size(), 2u);
  for (const auto& paragraph : document.at("paragraphs")) {
    EXPECT_TRUE(paragraph.at("pageBreak"));
    EXPECT_EQ(paragraph.at("text"), "\n");  // python-docx's text of a break
  }
}

TEST(DocxExport, PagesKeepTheirOrderAndEachReportsProgress) {
  std::vector<std::string> texts;
  // Twelve pages with one line each.
  for (int page = 1; page <= 12; ++page) texts.push_back("Text of page " + std::to_string(page));
  std::vector<std::string> progress;
  const DocxExportResult result = convertPdfDataToDocx(
      testing::linesPdf(texts),
      {.pageDone = [&progress](std::size_t, std::size_t, const std::string& text) { progress.push_back(text); }, .cancelled = {}});
  const json document = testing::readWordDocument(result.docx);
  EXPECT_EQ(testing::paragraphTexts(document), texts);
  std::vector<std::string> expectedProgress;
  for (int page = 1; page <= 12; ++page) expectedProgress.push_back("Processing page " + std::to_string(page) + " of 12...");
  EXPECT_EQ(progress, expectedProgress);
  // Paragraphs alternate with page breaks.
  const auto& paragraphs = document.at("paragraphs");
  // 12 text paragraphs plus 11 breaks between them, so every odd index is a break.
  ASSERT_EQ(paragraphs.size(), 23u);
  for (size_t i = 0; i < paragraphs.size(); ++i) EXPECT_EQ(paragraphs[i].at("pageBreak").get<bool>(), i % 2 == 1) << i;
}

TEST(DocxExport, ACancelledRunStopsWithTheCancellationSentence) {
  // Ten identical one-line pages.
  std::vector<std::string> texts(10, "Some words here");
  int pages = 0;
  try {
    // cancelled answers true once three pages are reported done; the run must then throw the
    // shared cancellation message.
    convertPdfDataToDocx(testing::linesPdf(texts), {.pageDone = [&pages](std::size_t, std::size_t, const std::string&) { ++pages; },
                                                    .cancelled = [&pages] { return pages >= 3; }});
    FAIL() << "not cancelled";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), CANCELLED_MESSAGE);
  }
  // Fewer than ten pages reported means the run stopped early.
  EXPECT_LT(pages, 10);
}

TEST(DocxExport, BytesThatAreNoPdfFailWithTheReadersMessage) {
  const std::string text = "This is not a PDF document at all.";
  try {
    // Views the string's bytes as a span without copying them.
    convertPdfDataToDocx(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    FAIL() << "converted";
  } catch (const Error& e) {
    // Only a non-empty message is required, whatever the PDF reader says.
    EXPECT_NE(std::string(e.what()), "");
  }
}

TEST(DocxWriter, TextIsEscapedAndCharactersXmlForbidsAreDropped) {
  std::vector<docx::DocxParagraph> paragraphs;
  // Run text is UTF-32; &, <, > and quotes must survive escaping, and the double space before
  // "twice" must be kept.
  paragraphs.emplace_back(docx::TextParagraph{.runs = {{.text = U"Fish & chips <best> \"quoted\"  twice", .font = "Times & Co"}}});
  // U+0001 and U+FFFE are not allowed in XML and are dropped, while the emoji beyond the basic
  // plane is allowed and kept.
  paragraphs.emplace_back(docx::TextParagraph{.runs = {{.text = U"A\u0001B\uFFFEC\U0001F600", .font = "serif"}}});
  const auto package = docx::writeDocxPackage(std::move(paragraphs));
  const auto entries = testing::readZipEntries(package);
  ASSERT_FALSE(entries.empty());
  // The package's first zip entry must be the content-types part.
  EXPECT_EQ(entries[0].name, "[Content_Types].xml");
  const json document = testing::readWordDocument(package);
  EXPECT_EQ(testing::paragraphTexts(document), (std::vector<std::string>{"Fish & chips <best> \"quoted\"  twice", "ABC\U0001F600"}));
  EXPECT_EQ(document.at("paragraphs")[0].at("runs")[0].at("font"), "Times & Co");
}

// LibreOffice opens the document and prints it; pdftotext reads the words back in order.
TEST(DocxExport, LibreOfficePrintsTheTextInReadingOrder) {
  // command -v prints nothing when soffice is not on PATH.
  if (testing::runProgram({"sh", "-c", "command -v soffice"}).empty()) GTEST_SKIP() << "soffice is not installed";
  const DocxExportResult result = convertPdfDataToDocx(testing::reportPdf());
  testing::TempFolder folder;
  const auto input = folder.path() / "report.docx";
  util::writeFileAtomically(input.string(), result.docx);
  int status = -1;
  // A user profile inside the temporary folder keeps this run from reading or changing the shared
  // LibreOffice profile.
  const std::string log = testing::runProgram({"soffice", "-env:UserInstallation=file://" + (folder.path() / "profile").string(),
                                               "--headless", "--convert-to", "pdf", "--outdir", folder.path().string(), input.string()},
                                              &status);
  ASSERT_EQ(status, 0) << log;
  const auto printed = util::readWholeFile((folder.path() / "report.pdf").string());
  const auto words = testing::extractedWords(testing::extractTextWith("pdftotext", printed));
  const std::vector<std::string> expected{
      "Quarterly",   "report", "The",        "committee", "met",    "to",    "review", "and",   "co-operate", "on",   "Work",   "plans.",
      "1.",          "First",  "item",       "2.",        "Second", "item",  "Loose",  "end",   "Roman",      "item", "Dotted", "item",
      "Highlighted", "after",  "Underlined", "after",     "Struck", "after", "Figure", "above", "Figure",     "below"};
  // Expected words must appear in order, but other words may come between them.
  size_t next = 0;
  for (const std::string& word : words)
    if (next < expected.size() && word == expected[next]) ++next;
  // On failure, names the first expected word not found in order and prints everything pdftotext
  // read.
  EXPECT_EQ(next, expected.size()) << "missing from \"" << expected[std::min(next, expected.size() - 1)] << "\" on; read: " << [&] {
    std::string all;
    for (const auto& w : words) all += w + " ";
    return all;
  }();
}

}  // namespace
}  // namespace corvex::convert
