// Split: the range list and its sentences, the parts a request cuts and their names, and the
// written parts read back by qpdf, pdftotext and libzip.

#include "core/pages/split.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <string>
#include <vector>

#include "core/util/error.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::pages {
namespace {

using testing::buildPdf;
using testing::pageText;
using testing::runQpdfCheck;

// One row of the range-list table: the text typed, the page count, the ranges expected back in
// written order, the parts refused as written, and the sentence describeSplitRangeProblem should
// give (empty when nothing is wrong).
struct RangeCase {
  std::string name;
  std::string text;
  int pageCount;
  std::vector<PageRange> ranges;
  std::vector<std::string> invalid;
  std::string problem;
};

TEST(SplitRangeSpec, ReadsRangesStrictlyAndExplainsWhatItRefuses) {
  // The rows trace the parser. " 4 - 6 ,, 2 ," trims the spaces around each part and drops the
  // empty ones, which gives 4-6 and then 2. "0, 2,7" on 6 pages keeps 2 and refuses 0 and 7, and
  // the sentence lists only the refused parts, joined by ", ". When nothing remains and nothing is
  // refused, the sentence asks for pages instead, with "page" singular for a one-page document.
  const std::vector<RangeCase> cases{
      {"pages and ranges in the order written", "1-3, 5", 6, {{1, 3}, {5, 5}}, {}, ""},
      {"spaces around dashes and commas, empty parts dropped", " 4 - 6 ,, 2 ,", 6, {{4, 6}, {2, 2}}, {}, ""},
      {"overlapping ranges are kept as written", "1-2, 2-3, 3-3", 3, {{1, 2}, {2, 3}, {3, 3}}, {}, ""},
      {"a reversed range", "3-1", 6, {}, {"3-1"}, "Invalid page range: 3-1. This document has 6 pages; use ranges like 1-3, 5."},
      {"page 0 and a page after the last, beside a good one",
       "0, 2,7",
       6,
       {{2, 2}},
       {"0", "7"},
       "Invalid page range: 0, 7. This document has 6 pages; use ranges like 1-3, 5."},
      {"parts that are not numbers or ranges",
       "1-2-3, a, 1 3, -2, +2, 2-",
       6,
       {},
       {"1-2-3", "a", "1 3", "-2", "+2", "2-"},
       "Invalid page range: 1-2-3, a, 1 3, -2, +2, 2-. This document has 6 pages; use ranges like 1-3, 5."},
      {"a number too large for any page",
       "1-99999999999999999999999",
       6,
       {},
       {"1-99999999999999999999999"},
       "Invalid page range: 1-99999999999999999999999. This document has 6 pages; use ranges like 1-3, 5."},
      {"nothing written, one page", "", 1, {}, {}, "Enter the pages to split, e.g. 1-3, 5 (this document has 1 page)."},
      {"only commas and spaces", " , ,", 6, {}, {}, "Enter the pages to split, e.g. 1-3, 5 (this document has 6 pages)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ranges, refused parts and the sentence all come from the same parsed spec, so a row fails on
    // a wrong value in any of the three.
    const SplitRangeSpec spec = parseSplitRangeSpec(c.text, c.pageCount);
    EXPECT_EQ(spec.ranges, c.ranges);
    EXPECT_EQ(spec.invalidParts, c.invalid);
    EXPECT_EQ(describeSplitRangeProblem(spec, c.pageCount), c.problem);
  }
}

// parts pairs each expected page range with the file name that part should get, in the order the
// parts come out.
struct PlanCase {
  std::string name;
  SplitRequest request;
  int pageCount;
  std::vector<std::pair<PageRange, std::string>> parts;
};

TEST(SplitPlan, CutsPartsAndNamesThemUniquely) {
  // Interval 4 on 10 pages gives 1-4, 5-8 and 9-10, so the last part holds only what is left. A
  // name is the base name without its .pdf ending (matched in any letter case, as "Report.PDF"
  // shows), then _p and the range; a single page is written once, as in "p3", and no base name
  // falls back to "document". In a pattern, {{page}} takes the first page and {{range}} the range,
  // and .pdf is added when it is missing.
  const std::vector<PlanCase> cases{
      {"interval 4 on 10 pages, the last part shorter",
       {.kind = SplitKind::interval, .interval = 4, .baseName = "report.pdf"},
       10,
       {{{1, 4}, "report_p1-4.pdf"}, {{5, 8}, "report_p5-8.pdf"}, {{9, 10}, "report_p9-10.pdf"}}},
      {"interval ending on a single page",
       {.kind = SplitKind::interval, .interval = 2, .baseName = "report"},
       3,
       {{{1, 2}, "report_p1-2.pdf"}, {{3, 3}, "report_p3.pdf"}}},
      {"custom ranges in the order written, invalid parts left out",
       {.kind = SplitKind::ranges, .rangeText = "5, 1-3, 9", .baseName = "Report.PDF"},
       6,
       {{{5, 5}, "Report_p5.pdf"}, {{1, 3}, "Report_p1-3.pdf"}}},
      {"single pages of a document with no file name",
       {.kind = SplitKind::single},
       2,
       {{{1, 1}, "document_p1.pdf"}, {{2, 2}, "document_p2.pdf"}}},
      {"a pattern with the first page, .pdf appended",
       {.kind = SplitKind::single, .namePattern = "name_{{page}}"},
       3,
       {{{1, 1}, "name_1.pdf"}, {{2, 2}, "name_2.pdf"}, {{3, 3}, "name_3.pdf"}}},
      {"a pattern without a page: later parts numbered from 2, letter case ignored",
       {.kind = SplitKind::ranges, .rangeText = "1, 2, 3", .namePattern = "Same.PDF"},
       3,
       {{{1, 1}, "Same.PDF"}, {{2, 2}, "Same_2.pdf"}, {{3, 3}, "Same_3.pdf"}}},
      {"a numbered name already taken by the pattern is skipped",
       {.kind = SplitKind::ranges, .rangeText = "2, 1, 3", .namePattern = "x_{{page}}"},
       3,
       {{{2, 2}, "x_2.pdf"}, {{1, 1}, "x_1.pdf"}, {{3, 3}, "x_3.pdf"}}},
      {"characters file names cannot hold and leading dots",
       {.kind = SplitKind::ranges, .rangeText = "2-3", .namePattern = "../a:b*c?\"<>|\t{{range}}"},
       3,
       {{{2, 3}, "_a_b_c______2-3.pdf"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<PageRange, std::string>> parts;
    // Only each part's pages and name are compared.
    for (auto& part : planSplitParts(c.request, c.pageCount)) parts.emplace_back(part.pages, part.name);
    EXPECT_EQ(parts, c.parts);
  }
}

TEST(SplitPlan, RefusesRequestsThatGiveNoPart) {
  // Each row holds a name, the request, the page count and the exact message of the Error the
  // planner must throw.
  const std::vector<std::tuple<std::string, SplitRequest, int, std::string>> cases{
      {"invalid ranges only",
       {.kind = SplitKind::ranges, .rangeText = "3-1, 0"},
       6,
       "Invalid page range: 3-1, 0. This document has 6 pages; use ranges like 1-3, 5."},
      {"no ranges", {.kind = SplitKind::ranges, .rangeText = ""}, 6, "Enter the pages to split, e.g. 1-3, 5 (this document has 6 pages)."},
      {"an interval below 1",
       {.kind = SplitKind::interval, .interval = 0},
       6,
       "Split every 1 page or more: the interval must be at least 1."},
      {"a document without pages", {.kind = SplitKind::single}, 0, "No files to split: the specified ranges produced no valid output."},
  };
  for (const auto& [name, request, pageCount, message] : cases) {
    SCOPED_TRACE(name);
    try {
      planSplitParts(request, pageCount);
      // Reached only when planSplitParts returns, that is, when a request it should refuse was
      // accepted.
      ADD_FAILURE() << "no refusal";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// Builds a PDF whose pages read "Page 1", "Page 2" and so on, and turns one page 90 degrees with
// width 300, so tests can see that a page's own rotation and size survive. With 3 or more pages
// that page is index 2, page 3; with 1 or 2 pages 2 % pageCount is 0, so it is page 1.
std::vector<uint8_t> numberedDocument(int pageCount) {
  testing::FixtureDocument document;
  for (int page = 1; page <= pageCount; ++page) document.pages.push_back({.text = "Page " + std::to_string(page)});
  document.pages.at(2 % pageCount).rotate = 90;
  document.pages.at(2 % pageCount).width = 300;
  return buildPdf(document);
}

// What each page of a written part shows, one entry per page in page order.
struct PageFacts {
  std::vector<std::string> texts;
  std::vector<int> rotations;
  std::vector<double> widths;
};

// Parses the part with qpdf for rotation and width, and takes each page's text through pageText
// with 1-based numbers. A /Rotate that is missing or not an integer counts as 0. The width is the
// media box's third item, the upper-right x, which equals the width when the box starts at x = 0.
PageFacts factsOf(const std::vector<uint8_t>& pdf) {
  QPDF qpdf;
  qpdf.processMemoryFile("part", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  PageFacts facts;
  int number = 0;
  for (auto& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
    facts.texts.push_back(pageText(pdf, ++number));
    auto rotate = page.getAttribute("/Rotate", false);
    facts.rotations.push_back(rotate.isInteger() ? rotate.getIntValueAsInt() : 0);
    facts.widths.push_back(page.getMediaBox().getArrayItem(2).getNumericValue());
  }
  return facts;
}

TEST(ExecuteSplit, SeveralPartsGoIntoOneArchiveEachAWholePdf) {
  // Three parts come out, so the output is a ZIP named after the base name with _split.zip.
  const auto output = executeSplit(numberedDocument(10), {.kind = SplitKind::interval, .interval = 4, .baseName = "report.pdf"});
  EXPECT_TRUE(output.archive);
  EXPECT_EQ(output.partCount, 3);
  EXPECT_EQ(output.name, "report_split.zip");

  const auto entries = testing::readZipEntries(output.file);
  ASSERT_EQ(entries.size(), 3u);
  const std::vector<std::string> names{"report_p1-4.pdf", "report_p5-8.pdf", "report_p9-10.pdf"};
  const std::vector<std::vector<std::string>> texts{
      {"Page 1", "Page 2", "Page 3", "Page 4"}, {"Page 5", "Page 6", "Page 7", "Page 8"}, {"Page 9", "Page 10"}};
  for (size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(entries[k].name, names[k]);
    std::string check;
    // Each entry must pass qpdf --check on its own; check holds qpdf's output for the failure
    // message.
    EXPECT_EQ(runQpdfCheck(entries[k].bytes, &check), 0) << check;
    EXPECT_EQ(factsOf(entries[k].bytes).texts, texts[k]);
  }
  // Page 3 keeps its own rotation and size in its part.
  EXPECT_EQ(factsOf(entries[0].bytes).rotations, (std::vector<int>{0, 0, 90, 0}));
  // Only page 3 has width 300; the other pages of the part keep 612.
  EXPECT_EQ(factsOf(entries[0].bytes).widths, (std::vector<double>{612, 612, 300, 612}));
}

TEST(ExecuteSplit, OverlappingRangesGiveOverlappingParts) {
  // Page 3 appears in both parts, and the parts come in the order written, 3-4 before 1-3.
  const auto output = executeSplit(numberedDocument(4), {.kind = SplitKind::ranges, .rangeText = "3-4, 1-3", .baseName = "a.pdf"});
  const auto entries = testing::readZipEntries(output.file);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a_p3-4.pdf");
  EXPECT_EQ(factsOf(entries[0].bytes).texts, (std::vector<std::string>{"Page 3", "Page 4"}));
  EXPECT_EQ(factsOf(entries[1].bytes).texts, (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
}

TEST(ExecuteSplit, OnePartIsThePdfItselfWithoutAnArchive) {
  // A single part comes back as the PDF bytes themselves, named with the page and with archive
  // false.
  const auto output = executeSplit(buildPdf({.pages = {{.text = "Only"}}}), {.kind = SplitKind::single, .baseName = "memo.pdf"});
  EXPECT_FALSE(output.archive);
  EXPECT_EQ(output.partCount, 1);
  EXPECT_EQ(output.name, "memo_p1.pdf");
  EXPECT_EQ(runQpdfCheck(output.file), 0);
  EXPECT_EQ(factsOf(output.file).texts, std::vector<std::string>{"Only"});
}

TEST(ExecuteSplit, PagesKeepTheRotationTheyInheritFromThePageTree) {
  // The /Rotate of 270 sits on the page tree rather than on the pages, so the one page split out
  // must still show 270.
  const auto input = buildPdf({.pages = {{.text = "One"}, {.text = "Two"}}, .inheritedRotate = 270});
  const auto output = executeSplit(input, {.kind = SplitKind::ranges, .rangeText = "2"});
  EXPECT_EQ(factsOf(output.file).rotations, std::vector<int>{270});
  EXPECT_EQ(factsOf(output.file).texts, std::vector<std::string>{"Two"});
}

TEST(ExecuteSplit, BytesThatAreNoPdfAreRefused) {
  // Nine ASCII bytes with no PDF header; executeSplit must throw Error rather than return an
  // output.
  const std::vector<uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
  EXPECT_THROW(executeSplit(junk, {.kind = SplitKind::single}), Error);
}

}  // namespace
}  // namespace corvex::pages
