/*
 * Tests scanning whole PDFs for codes on a three-page fixture that holds QR and barcode pictures
 * at known places. The fixture is first checked with outside tools (qpdf, mutool, zbar). It is
 * then scanned through scanDocumentForCodes with different page lists, resolutions, worker counts,
 * progress callbacks and cancellation. Results are compared as "page format text" lines or as
 * their JSON; the last tests cover refused input and the JSON layout of codes and warnings.
 */
#include "core/convert/codes/document_codes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/convert/codes/code_images.h"
#include "core/util/error.h"
#include "tests/core/convert/codes/code_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::codes {
namespace {

using testing::PicturePage;
using testing::PlacedPicture;

// Places a QR picture at (x, y) in PDF points as a square with sides of the given length, 144
// points by default.
PlacedPicture placedQr(const std::string& value, double x, double y, double side = 144) {
  return {.png = generateQrCodePng(value), .x = x, .y = y, .width = side, .height = side};
}

PlacedPicture placedBarcode(const std::string& value, double x, double y) {
  const CodeImage image = generateBarcode(value, {.fontFiles = fonts::fontFilesFromStore(assets::embeddedStore())});
  // One picture pixel a point, as the editor places it.
  return {.png = image.png, .x = x, .y = y, .width = static_cast<double>(image.width), .height = static_cast<double>(image.height)};
}

// Page 1 without codes, page 2 a QR code at the editor's place and a barcode, page 3 another QR code.
const std::vector<uint8_t>& threePages() {
  // The PDF is built once on first use and shared by every test; the function-local static makes
  // that build thread-safe and keeps the bytes alive for the whole run.
  static const std::vector<uint8_t> pdf = testing::pdfWithPictures({
      PicturePage{},
      PicturePage{.pictures = {placedQr("https://corvexpdf.example/p2", 36, 612), placedBarcode("INV-2024-117", 100, 100)}},
      PicturePage{.pictures = {placedQr("third page", 400, 500, 120)}},
  });
  return pdf;
}

std::vector<std::string> described(const DocumentCodes& result) {
  std::vector<std::string> lines;
  // Produces one line per code, as page, format and text, in the order the result holds them.
  for (const auto& code : result.codes) lines.push_back(std::to_string(code.page) + " " + code.format + " " + code.text);
  return lines;
}

TEST(DocumentCodes, TheFixtureIsAValidPdfWhoseCodesOutsideReadersRead) {
  // qpdf's check must pass; page 2 is then rendered by mutool at 150 dpi and read by zbar, and the
  // expected list is in byte order, where "INV" sorts before lower-case "https".
  ASSERT_EQ(testing::runQpdfCheck(threePages()), 0);
  const auto page2 = testing::mutoolPagePng(threePages(), 2, 150);
  EXPECT_EQ(testing::zbarSymbols(page2), (std::vector<std::string>{"INV-2024-117", "https://corvexpdf.example/p2"}));
  // Our scan of mutool's own rendering reads the same.
  const auto picture = testing::decodePng(page2);
  std::vector<std::string> texts;
  for (const auto& code : scanImageDataForCodes(picture.rgba, picture.width, picture.height)) texts.push_back(code.text);
  // Sorting makes the comparison independent of the scanner's order.
  std::ranges::sort(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"INV-2024-117", "https://corvexpdf.example/p2"}));
}

TEST(DocumentCodes, ReportsEachPagesCodesInPageOrder) {
  const auto result = scanDocumentForCodes(threePages());
  // Every page of the fixture must scan without a warning.
  EXPECT_TRUE(result.warnings.empty());
  auto lines = described(result);
  ASSERT_EQ(lines.size(), 3u);
  // Page 2's two codes in either order, then page 3's.
  std::sort(lines.begin(), lines.begin() + 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"2 CODE_128 INV-2024-117", "2 QR_CODE https://corvexpdf.example/p2", "3 QR_CODE third page"}));
}

TEST(DocumentCodes, BoundsAreFractionsOfThePageWhereTheCodeWasPlaced) {
  // Scans only page 3, which holds one QR picture with 120-point sides at (400, 500).
  const auto result = scanDocumentForCodes(threePages(), {.pageList = "3"});
  ASSERT_EQ(result.codes.size(), 1u);
  const auto& b = result.codes[0].bounds;
  // The QR picture covers x 400..520 of 612 and, from the top, 792 - 620 = 172..292 of 792.
  EXPECT_LE(b[0], 400.0 / 612 + 0.02);
  EXPECT_GE(b[0] + b[2], 520.0 / 612 - 0.02);
  EXPECT_LE(b[1], 172.0 / 792 + 0.02);
  EXPECT_GE(b[1] + b[3], 292.0 / 792 - 0.02);
  // 120 / 612 ≈ 0.196, so a width under 0.3 rules out a box spread over much of the page.
  EXPECT_LT(b[2], 0.3);
}

TEST(DocumentCodes, OneWorkerAndManyFindTheSame) {
  const auto one = scanDocumentForCodes(threePages(), {.threads = 1});
  const auto two = scanDocumentForCodes(threePages(), {.threads = 2});
  // Comparing the JSON checks codes, order and warnings at once, so the output must not depend on
  // which worker finishes first.
  EXPECT_EQ(documentCodesJson(one), documentCodesJson(two));
}

TEST(DocumentCodes, ScansOnlyTheListedPagesAtTheAskedResolution) {
  // Page 1 has no codes, so only page 3's QR code is reported, and it still decodes at 100 dpi.
  EXPECT_EQ(described(scanDocumentForCodes(threePages(), {.pageList = "1, 3", .dpi = 100})),
            (std::vector<std::string>{"3 QR_CODE third page"}));
  // Page 1 on its own yields an empty list, not an error.
  EXPECT_TRUE(scanDocumentForCodes(threePages(), {.pageList = "1"}).codes.empty());
}

TEST(DocumentCodes, TellsProgressAndStopsWhenCancelled) {
  std::vector<std::string> texts;
  // With one worker, progress arrives once per page, in page order, counted over the whole
  // document.
  scanDocumentForCodes(threePages(), {.threads = 1},
                       {.pageDone = [&](std::size_t, std::size_t, const std::string& text) { texts.push_back(text); }, .cancelled = {}});
  EXPECT_EQ(texts, (std::vector<std::string>{"Scanning page 1 of 3...", "Scanning page 2 of 3...", "Scanning page 3 of 3..."}));

  // The counter is atomic because the callback may be called from several workers; it answers true
  // from its second call on.
  std::atomic<int> asked{0};
  try {
    scanDocumentForCodes(threePages(), {}, {.pageDone = {}, .cancelled = [&] { return ++asked > 1; }});
    FAIL() << "the scan was not cancelled";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), convert::CANCELLED_MESSAGE);
  }
}

TEST(DocumentCodes, RefusesAnInvalidPageListAndBytesThatAreNoDocument) {
  // A range beyond the three pages is refused with Error.
  EXPECT_THROW(scanDocumentForCodes(threePages(), {.pageList = "2-9"}), Error);
  const std::vector<uint8_t> notPdf{'h', 'e', 'l', 'l', 'o'};
  // Five ASCII bytes are not a PDF, and the failure surfaces as Error.
  EXPECT_THROW(scanDocumentForCodes(notPdf), Error);
}

TEST(DocumentCodes, JsonNamesTheEngineAndListsCodesAndWarnings) {
  // The result is built by hand, without a scan, to pin only the JSON layout.
  DocumentCodes result;
  result.codes.push_back({.page = 4, .text = "x", .format = "QR_CODE", .bounds = {0, 0, 1, 1}, .points = {}});
  result.warnings.push_back({.page = 5, .reason = "cannot render"});
  const auto json = documentCodesJson(result);
  EXPECT_EQ(json["engine"], "ZXing + rendered PDF page");
  EXPECT_EQ(json["codes"][0]["page"], 4);
  EXPECT_EQ(json["warnings"], nlohmann::json::parse(R"([{"page": 5, "reason": "cannot render"}])"));
}

}  // namespace
}  // namespace corvex::codes
