/*
 * Checks that black boxes drawn in the editor's display frame become redaction rectangles in page
 * user space, and that exporting removes exactly the covered words. Each rotation case combines a
 * page's own /Rotate or /CropBox, a user rotation, the view size and one box, and gives the
 * expected user bounds and surviving words. One test compares redactionsForBlackBoxes against
 * those bounds. Another exports the page and checks it with qpdf, two text extractors and the
 * single report. Further tests cover page reordering, boxes with no source page, and an engine
 * refusal.
 */
#include "core/export/redaction_step.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/export/export_document.h"
#include "core/export/export_request.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using nlohmann::json;
namespace redaction = engine::redaction;

// Four words in Helvetica 12 at known places of a 612 × 792 page: ALPHA (72, 700), BRAVO (300, 700),
// CHARLIE (72, 400), DELTA (300, 400); each sits within 2 units left, 4 below and 12 above its
// origin and is at most 53 units long.
struct WordPage {
  // The /Rotate and /CropBox below are set on every generated page when present.
  std::optional<int> rotate{};
  std::optional<std::string> cropBox{};
};

std::vector<uint8_t> wordDocument(const WordPage& setup, int pageCount = 1) {
  auto pdf = testing::newPdf();
  auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (int k = 0; k < pageCount; ++k) {
    auto resources = QPDFObjectHandle::newDictionary();
    // Each page makes its own indirect copy of the parsed font dictionary.
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", pdf->makeIndirectObject(font)}}));
    auto page = testing::addPage(*pdf,
                                 "BT /F1 12 Tf 72 700 Td (ALPHA) Tj ET\nBT /F1 12 Tf 300 700 Td (BRAVO) Tj ET\n"
                                 "BT /F1 12 Tf 72 400 Td (CHARLIE) Tj ET\nBT /F1 12 Tf 300 400 Td (DELTA) Tj ET\n",
                                 resources);
    if (setup.rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*setup.rotate));
    if (setup.cropBox) page.replaceKey("/CropBox", QPDFObjectHandle::parse(*setup.cropBox));
  }
  return testing::writePdf(*pdf);
}

// The words a reader extracts, sorted.
std::vector<std::string> wordsOf(const std::string& text) {
  auto words = testing::extractedWords(text);
  // Sorting makes the comparison independent of the order in which each extractor emits words.
  std::ranges::sort(words);
  return words;
}

struct Case {
  std::string name;
  WordPage page;
  json pageRotations;
  // At 4/3 base units per point, 612 × 792 points is shown as 816 × 1056.
  json pageView;  // base size of the displayed page
  json box;       // as the editor records it: display frame, base units
  redaction::RedactionBox userBounds;
  std::vector<std::string> remaining;  // sorted
};

// Display boxes worked out by hand from where each word sits on the page.
std::vector<Case> rotationCases() {
  const json upright{{"baseWidth", 816}, {"baseHeight", 1056}};
  const json sideways{{"baseWidth", 1056}, {"baseHeight", 816}};
  // For a quarter turn, user x = 0.75·display y and user y = 0.75·display x, with the sides
  // swapped. For box "a" that gives x = 0.75·93 = 69.75, y = 0.75·928 = 696, width 47.25 and
  // height 15.75. For 270 (case "c"), x = 612 − 0.75·(645+78) = 69.75. Box "d" turned about its
  // centre spans display 397.33…456 across and 506.67…528 down, giving x = 298 and y = 792 −
  // 0.75·528 = 396. For box "e" the crop corner is added: x = 50 + 0.75·26 = 69.5.
  return {
      {"own /Rotate 90 shows ALPHA near the top right of the view",
       {.rotate = 90},
       json::object(),
       sideways,
       {{"id", "a"}, {"x", 928}, {"y", 93}, {"width", 21}, {"height", 63}, {"rotation", 0}},
       {.x = 69.75, .y = 696, .width = 47.25, .height = 15.75},
       {"BRAVO", "CHARLIE", "DELTA"}},
      {"a quarter turn by the user is converted through the turned view",
       {},
       {{"1", 90}},
       sideways,
       {{"id", "b"}, {"x", 928}, {"y", 397}, {"width", 21}, {"height", 63}, {"rotation", 0}},
       {.x = 297.75, .y = 696, .width = 47.25, .height = 15.75},
       {"ALPHA", "CHARLIE", "DELTA"}},
      {"own /Rotate 90 and a user half turn add up to 270",
       {.rotate = 90},
       {{"1", 180}},
       sideways,
       {{"id", "c"}, {"x", 506}, {"y", 645}, {"width", 23}, {"height", 78}, {"rotation", 0}},
       {.x = 69.75, .y = 395.25, .width = 58.5, .height = 17.25},
       {"ALPHA", "BRAVO", "DELTA"}},
      {"a box turned a quarter about its centre redacts its turned bounds",
       {},
       json::object(),
       upright,
       {{"id", "d"}, {"x", 416}, {"y", 488}, {"width", 21.333333}, {"height", 58.666667}, {"rotation", 90}},
       {.x = 298, .y = 396, .width = 44, .height = 16},
       {"ALPHA", "BRAVO", "CHARLIE"}},
      {"the view starts at the crop box's corner",
       {.cropBox = "[50 50 562 742]"},
       json::object(),
       {{"baseWidth", 682.666667}, {"baseHeight", 922.666667}},
       {{"id", "e"}, {"x", 26}, {"y", 40}, {"width", 64}, {"height", 22}, {"rotation", 0}},
       {.x = 69.5, .y = 695.5, .width = 48, .height = 16.5},
       {"BRAVO", "CHARLIE", "DELTA"}},
  };
}

ExportRequest requestFor(const Case& c) {
  // The view and the box are both keyed by the source page number "1".
  return exportRequestFromJson({{"pageOrder", {1}},
                                {"pageRotations", c.pageRotations},
                                {"pageViews", {{"1", c.pageView}}},
                                {"elements", {{"blackBoxes", {{"1", {c.box}}}}}}});
}

TEST(RedactionStep, ConvertsBoxesThroughThePagesRotatedView) {
  for (const Case& c : rotationCases()) {
    SCOPED_TRACE(c.name);
    // Only the conversion is run here, with no export.
    const auto redactions = redactionsForBlackBoxes(wordDocument(c.page), requestFor(c));
    ASSERT_EQ(redactions.size(), 1u);
    EXPECT_EQ(redactions[0].page, 1);
    ASSERT_EQ(redactions[0].boxes.size(), 1u);
    const auto& box = redactions[0].boxes[0];
    // A tolerance of 0.01 absorbs the six-decimal view sizes and box sides in cases "d" and "e".
    EXPECT_NEAR(box.x, c.userBounds.x, 0.01);
    EXPECT_NEAR(box.y, c.userBounds.y, 0.01);
    EXPECT_NEAR(box.width, c.userBounds.width, 0.01);
    EXPECT_NEAR(box.height, c.userBounds.height, 0.01);
  }
}

TEST(RedactionStep, ExportRemovesExactlyTheWordsTheBoxesCoveredOnScreen) {
  for (const Case& c : rotationCases()) {
    SCOPED_TRACE(c.name);
    const auto input = wordDocument(c.page);
    // Guards that all four words are extractable before the export, so a missing word afterwards
    // comes from the redaction.
    ASSERT_EQ(wordsOf(testing::pageText(input, 1)), (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE", "DELTA"}));
    const auto result = exportDocument(input, requestFor(c));
    std::string check;
    EXPECT_EQ(testing::runQpdfCheck(result.pdf, &check), 0) << check;
    EXPECT_EQ(wordsOf(testing::pageText(result.pdf, 1)), c.remaining);
    // A second extractor must agree, so the removal does not depend on one reader's text
    // extraction.
    EXPECT_EQ(wordsOf(testing::extractTextWith("mutool", result.pdf)), c.remaining);
    ASSERT_EQ(result.reports.size(), 1u);
    EXPECT_EQ(result.reports[0].at("operation"), "rectRedact");
    EXPECT_EQ(result.reports[0].at("status"), "ok");
    EXPECT_EQ(result.reports[0].at("rectangleCount"), 1);
    EXPECT_GT(result.reports[0].at("outputBytes").get<size_t>(), 0u);
  }
}

TEST(RedactionStep, RedactsOriginalPagesBeforeTheyAreReordered) {
  // Page 2 is shown first and page 1 is deleted; its box still lands on page 2's own content.
  const auto input = wordDocument({}, 2);
  // The box maps to user (69.75, 696), over ALPHA, on source page 2. That page becomes output page
  // 1, and source page 1 is dropped.
  const auto request = exportRequestFromJson(
      {{"pageOrder", {2}}, {"elements", {{"blackBoxes", {{"2", {{{"id", "x"}, {"x", 93}, {"y", 107}, {"width", 63}, {"height", 21}}}}}}}}});
  const auto result = exportDocument(input, request);
  EXPECT_EQ(wordsOf(testing::pageText(result.pdf, 1)), (std::vector<std::string>{"BRAVO", "CHARLIE", "DELTA"}));
}

TEST(RedactionStep, SkipsPagesWithoutSourceContent) {
  const auto input = wordDocument({});
  const json box{{"id", "x"}, {"x", 93}, {"y", 107}, {"width", 63}, {"height", 21}};
  struct Skip {
    std::string name;
    json blackBoxes;
  };
  // Page 2 exists only as a blank page added through blankPageSizes, page 40 exists nowhere, and
  // page 1's list holds no box.
  const std::vector<Skip> cases{{"a page added during the session", {{"2", {box}}}},
                                {"a number far beyond the document", {{"40", {box}}}},
                                {"a page whose list is empty", {{"1", json::array()}}}};
  for (const Skip& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = exportRequestFromJson({{"pageOrder", {1, 2}},
                                                {"blankPageSizes", {{"2", {{"width", 300}, {"height", 300}}}}},
                                                {"elements", {{"blackBoxes", c.blackBoxes}}}});
    EXPECT_TRUE(redactionsForBlackBoxes(input, request).empty());
    const auto result = exportDocument(input, request);
    // With nothing to redact, no step runs, so no report is produced and page 1 keeps all four
    // words.
    EXPECT_TRUE(result.reports.empty());
    EXPECT_EQ(wordsOf(testing::pageText(result.pdf, 1)), (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE", "DELTA"}));
  }
}

TEST(RedactionStep, AnEngineRefusalFailsTheExportAndCarriesTheReport) {
  // An interactive form with XFA data is refused by the engine.
  auto pdf = testing::newPdf();
  testing::addPage(*pdf, "BT /F1 12 Tf 72 700 Td (ALPHA) Tj ET\n");
  // An /XFA entry in the form dictionary is what triggers the engine's refusal here.
  pdf->getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] /XFA [(template) (<template/>)] >>"));
  const auto input = testing::writePdf(*pdf);
  const auto request = exportRequestFromJson(
      {{"pageOrder", {1}}, {"elements", {{"blackBoxes", {{"1", {{{"id", "x"}, {"x", 93}, {"y", 107}, {"width", 63}, {"height", 21}}}}}}}}});
  try {
    exportDocument(input, request);
    FAIL() << "the export wrote a document the engine refused";
  } catch (const redaction::RedactionFailure& e) {
    // The exception message adds a prefix, while the report's error field holds the engine's
    // sentence alone.
    EXPECT_STREQ(e.what(), "Redaction Worker Error: XFA/hybrid forms are not supported by zid-oroz rectangle redaction yet.");
    EXPECT_EQ(e.report().at("status"), "error");
    EXPECT_EQ(e.report().at("error"), "XFA/hybrid forms are not supported by zid-oroz rectangle redaction yet.");
    // A refused run reports no output bytes, but it does report the full input size.
    EXPECT_EQ(e.report().at("outputBytes"), 0);
    EXPECT_EQ(e.report().at("inputBytes"), input.size());
  }
}

}  // namespace
}  // namespace corvex::exporting
