// The watermark and page numbers in any script: text the standard Helvetica cannot encode is
// written in the font list's fonts, keeps the decorations' geometry and extracts as written.

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/export/draw_decorations.h"
#include "core/export/export_document.h"
#include "core/render/render_document.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using corvex::testing::buildPdf;
using corvex::testing::extractTextWith;
using corvex::testing::FixtureDocument;
using corvex::testing::FixturePage;
using corvex::testing::pageText;
using corvex::testing::runQpdfCheck;

constexpr double PAGE_WIDTH = 612;
constexpr double PAGE_HEIGHT = 792;

ExportResult exportWithFonts(const std::vector<uint8_t>& input, const ExportRequest& request) {
  auto result = exportDocument(input, request, {.fontFiles = fontFilesFromStore(assets::embeddedStore())});
  std::string check;
  EXPECT_EQ(runQpdfCheck(result.pdf, &check), 0) << check;
  return result;
}

// Where MuPDF reads a line of text on a page: its start, its direction and its length, from the
// run of consecutive items that spell it (a line in several fonts comes as several items).
struct ReadLine {
  double x = 0, y = 0, dx = 0, dy = 0, length = 0, height = 0;
};

std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

std::optional<ReadLine> findLine(const std::vector<uint8_t>& pdf, std::size_t page, const std::string& text) {
  const auto items = render::openRenderDocument(pdf)->pageTextContent(page).items;
  const auto wanted = withoutSpaces(text);
  for (std::size_t first = 0; first < items.size(); ++first) {
    std::string spelled;
    for (std::size_t last = first; last < items.size() && spelled.size() < wanted.size(); ++last) {
      spelled += withoutSpaces(items[last].str);
      if (spelled != wanted) continue;
      const auto& start = items[first].transform;
      const auto& end = items[last];
      const double scale = std::hypot(start[0], start[1]);
      ReadLine line{.x = start[4], .y = start[5], .dx = start[0] / scale, .dy = start[1] / scale, .height = items[first].height};
      line.length = (end.transform[4] - line.x) * line.dx + (end.transform[5] - line.y) * line.dy + end.width;
      return line;
    }
  }
  return std::nullopt;
}

// The fonts of a page's resources, by their /BaseFont.
std::vector<std::string> baseFontsOf(const std::vector<uint8_t>& pdf, std::size_t page) {
  QPDF qpdf;
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<std::string> names;
  auto fonts = QPDFPageDocumentHelper(qpdf).getAllPages().at(page).getObjectHandle().getKey("/Resources").getKey("/Font");
  for (auto& [name, font] : fonts.getDictAsMap()) names.push_back(font.getKey("/BaseFont").getName());
  return names;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A two-page document whose pages carry their own rotation.
std::vector<uint8_t> twoPages(int ownRotation) {
  FixtureDocument document{.pages = {FixturePage{}, FixturePage{}}};
  if (ownRotation != 0) {
    for (auto& page : document.pages) page.rotate = ownRotation;
  }
  return buildPdf(document);
}

TEST(DecorationsInAnyScript, WatermarkAndPageNumbersOutsideWinAnsiExtractAsWrittenWhereLatinTextWouldSit) {
  const struct {
    const char* watermark;
    const char* format;
    const char* firstPageNumber;
  } texts[] = {
      {"Черновик документа", "Σελίδα {n} από {total}", "Σελίδα 1 από 2"},
      {"Προσχέδιο", "Страница {n} из {total}", "Страница 1 из 2"},
      {"草稿 Entwurf", "第 {n} 页，共 {total} 页", "第 1 页，共 2 页"},
  };
  for (const int ownRotation : {0, 90}) {
    for (const auto& [watermark, format, firstPageNumber] : texts) {
      SCOPED_TRACE(std::string(watermark) + " / " + format + " at /Rotate " + std::to_string(ownRotation));
      ExportRequest request{.pageOrder = {1, 2}};
      request.watermarkSettings = {.enabled = true, .text = watermark, .fontSize = 40, .color = "#ff0000", .opacity = 1};
      request.pageNumberSettings = {.enabled = true, .format = format};
      const auto result = exportWithFonts(twoPages(ownRotation), request);
      EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();

      // pdftotext splits text at 45° into single letters whatever its script, so the diagonal
      // watermark is read by MuPDF; the page numbers run along the page and pdftotext reads them.
      const auto mupdfText = extractTextWith("mutool", result.pdf);
      EXPECT_EQ(occurrences(mupdfText, watermark), 2u) << mupdfText;
      for (int page = 1; page <= 2; ++page) {
        const auto text = pageText(result.pdf, page);
        EXPECT_NE(text.find(pageNumberText(format, page, 2)), std::string::npos) << text;
      }

      // The watermark's box is centred on the page and rises at 45° in the page's own frame.
      const auto mark = findLine(result.pdf, 0, watermark);
      ASSERT_TRUE(mark.has_value());
      EXPECT_NEAR(mark->dx, std::sqrt(0.5), 1e-3);
      EXPECT_NEAR(mark->dy, std::sqrt(0.5), 1e-3);
      const double halfHeight = 0.7 * 40 / 2;
      EXPECT_NEAR(mark->x + mark->dx * mark->length / 2 - mark->dy * halfHeight, PAGE_WIDTH / 2, 1);
      EXPECT_NEAR(mark->y + mark->dy * mark->length / 2 + mark->dx * halfHeight, PAGE_HEIGHT / 2, 1);

      // The page number is centred 30 points above the bottom edge of the page's own frame.
      const auto number = findLine(result.pdf, 0, firstPageNumber);
      ASSERT_TRUE(number.has_value());
      EXPECT_NEAR(number->x + number->length / 2, PAGE_WIDTH / 2, 0.5);
      EXPECT_NEAR(number->y, PAGE_NUMBER_MARGIN, 0.5);
      EXPECT_NEAR(number->height, 12, 0.1);
    }
  }
}

TEST(DecorationsInAnyScript, TextWinAnsiEncodesStaysInTheStandardHelveticaAndOtherTextIsEmbedded) {
  const struct {
    const char* watermark;
    const char* format;
    bool embedded;
  } cases[] = {
      {"DRAFT – naïve café", "Page {n} of {total}", false},
      {"Черновик", "Page {n} of {total}", true},
      {"DRAFT", "Σελίδα {n}", true},
  };
  for (const auto& [watermark, format, embedded] : cases) {
    SCOPED_TRACE(std::string(watermark) + " / " + format);
    ExportRequest request{.pageOrder = {1}};
    request.watermarkSettings = {.enabled = true, .text = watermark, .rotation = 0};
    request.pageNumberSettings = {.enabled = true, .format = format};
    const auto result = exportWithFonts(twoPages(0), request);
    EXPECT_TRUE(result.warnings.empty());
    const auto fonts = baseFontsOf(result.pdf, 0);
    const bool onlyHelvetica = std::ranges::all_of(fonts, [](const std::string& name) { return name == "/Helvetica"; });
    EXPECT_EQ(!onlyHelvetica, embedded) << ::testing::PrintToString(fonts);
    const auto text = pageText(result.pdf, 1);
    EXPECT_NE(text.find(watermark), std::string::npos) << text;
    EXPECT_NE(text.find(pageNumberText(format, 1, 1)), std::string::npos) << text;
  }
}

TEST(DecorationsInAnyScript, WorkflowStepsWriteTextOutsideWinAnsiOnTheListedPages) {
  const auto input = buildPdf({.pages = {FixturePage{}, FixturePage{.rotate = 90}, FixturePage{}}});
  QPDF pdf;
  pdf.processMemoryFile("finished", reinterpret_cast<const char*>(input.data()), input.size());
  const std::vector<int> pages{2, 3};
  const auto fonts = fontFilesFromStore(assets::embeddedStore());
  const auto numbered = applyPageNumbersToPdfDoc(pdf, {.enabled = true, .format = "Σελίδα {n}", .startNumber = 4}, pages, fonts);
  const auto watermarked = applyWatermarkToPdfDoc(pdf, {.enabled = true, .text = "Копия 複製", .rotation = 0}, pages, fonts);
  EXPECT_TRUE(numbered.warnings.empty());
  EXPECT_TRUE(watermarked.warnings.empty());
  // The CJK face is an OpenType (CFF) file.
  EXPECT_EQ(watermarked.minimumPdfVersion, "1.6");
  const auto output = saveExportDocument(pdf, watermarked.minimumPdfVersion);
  ASSERT_EQ(runQpdfCheck(output), 0);

  EXPECT_EQ(pageText(output, 1), "");
  for (const int page : {2, 3}) {
    const auto text = pageText(output, page);
    EXPECT_NE(text.find("Копия 複製"), std::string::npos) << text;
    EXPECT_NE(text.find("Σελίδα " + std::to_string(page + 3)), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace corvex::exporting
