// The export's last step before encryption: the output, or the untouched original when nothing was
// edited, compressed at the download menu's level, and the smaller of the two kept.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "core/export/export_document.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

// Uncompressed content with the spacing and fixed-point numbers office suites write.
std::vector<uint8_t> roomyDocument() {
  // Each of the 60 loop passes strokes one horizontal line from x 72 to x 540 at y = 700 −
  // 10·line, so y runs from 700 down to 110. For example, pass 3 writes "72.000000 670.000000 m".
  // The padded numbers and repeated operators give the compressor plenty to remove.
  auto qpdf = testing::newPdf();
  std::string content;
  for (int line = 0; line < 60; ++line)
    content += "0.500000 w\n72.000000 " + std::to_string(700 - line * 10) + ".000000 m\n540.000000 " + std::to_string(700 - line * 10) +
               ".000000 l\nS\n";
  // Two identical pages, matching the fixed pageOrder {1, 2} that requestAt uses.
  testing::addPage(*qpdf, content);
  testing::addPage(*qpdf, content);
  return testing::writePdf(*qpdf);
}

// pageOrder is always {1, 2} here, so a single-page fixture has to override it, as the failure
// test does.
ExportRequest requestAt(const std::string& level, bool unedited) {
  ExportRequest request{.pageOrder = {1, 2}};
  request.compressionLevel = level;
  request.uneditedSource = unedited;
  return request;
}

TEST(ExportCompression, KeepsTheCompressedOutputAndReportsTheRun) {
  const std::vector<uint8_t> input = roomyDocument();
  // The "none" export is the baseline. beforeBytes of the "high" run must equal its size, and it
  // carries no compression record itself.
  const ExportResult plain = exportDocument(input, requestAt("none", false));
  const ExportResult result = exportDocument(input, requestAt("high", false));

  ASSERT_TRUE(result.compression);
  EXPECT_EQ(result.compression->level, "high");
  EXPECT_EQ(result.compression->beforeBytes, plain.pdf.size());
  EXPECT_EQ(result.compression->afterBytes, result.pdf.size());
  EXPECT_LT(result.pdf.size(), plain.pdf.size());
  EXPECT_FALSE(result.compression->keptOriginal);
  EXPECT_FALSE(result.compressionError);
  ASSERT_EQ(result.reports.size(), 1u);
  EXPECT_EQ(result.reports[0]["operation"], "compress");
  EXPECT_EQ(result.reports[0]["source"], "background-worker");
  // The report names the level "ebook" even though the request said "high".
  EXPECT_EQ(result.reports[0]["compressionLevel"], "ebook");
  EXPECT_EQ(result.reports[0]["status"], "ok");
  EXPECT_EQ(testing::runQpdfCheck(result.pdf), 0);
  EXPECT_FALSE(plain.compression);
}

TEST(ExportCompression, AnUneditedDocumentIsCompressedFromItsOwnBytes) {
  const std::vector<uint8_t> input = roomyDocument();
  const ExportResult result = exportDocument(input, requestAt("low", true));
  ASSERT_TRUE(result.compression);
  // The baseline is the original file, not a re-saved copy of it.
  EXPECT_EQ(result.compression->beforeBytes, input.size());
  EXPECT_LT(result.pdf.size(), input.size());

  // Compressed again, nothing is gained: the original bytes are kept exactly.
  const std::vector<uint8_t> compact = result.pdf;
  // With uneditedSource set, the already compressed bytes become the baseline. A second pass that
  // gains nothing must return them byte for byte, and afterBytes then equals their size.
  const ExportResult again = exportDocument(compact, requestAt("low", true));
  ASSERT_TRUE(again.compression);
  EXPECT_TRUE(again.compression->keptOriginal);
  EXPECT_EQ(again.pdf, compact);
  EXPECT_EQ(again.compression->afterBytes, compact.size());
}

TEST(ExportCompression, AFailedCompressionKeepsTheExportAndSaysWhy) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle page = testing::addPage(*qpdf, "0 0 m 10 10 l S");
  // Relabelling the page's content stream filter as /JBIG2Decode gives the optimizer a stream it
  // refuses. The test expects the input back untouched, no compression record, and an error report
  // with outputBytes 0.
  page.getKey("/Contents").getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/JBIG2Decode"));
  const std::vector<uint8_t> input = testing::writePdf(*qpdf);
  ExportRequest request = requestAt("medium", true);
  // The fixture has one page, so the two-page order from requestAt is replaced.
  request.pageOrder = {1};

  const ExportResult result = exportDocument(input, request);
  EXPECT_EQ(result.pdf, input);
  EXPECT_FALSE(result.compression);
  ASSERT_TRUE(result.compressionError);
  EXPECT_TRUE(result.compressionError->starts_with("zid-oroz structural optimizer does not support this PDF yet: Page 1 stream 1"));
  ASSERT_EQ(result.reports.size(), 1u);
  EXPECT_EQ(result.reports[0]["status"], "error");
  EXPECT_EQ(result.reports[0]["outputBytes"], 0);
}

}  // namespace
}  // namespace corvex::exporting
