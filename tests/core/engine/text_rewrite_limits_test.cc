// The text rewrite's limits (a content stream that decodes to too much) and the pages read on two
// workers coming back as one run would give them.

#include <gtest/gtest.h>
#include <zlib.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "core/engine/text_rewrite/text_rewrite.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"
#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine {
namespace {

QPDFObjectHandle helvetica() {
  return QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>");
}

// A content stream of exactly `bytes` bytes: one line of text, then comment lines as padding.
std::string paddedContent(const std::string& line, size_t bytes) {
  std::string content = line + "\n";
  while (content.size() < bytes) content += std::string(std::min<size_t>(bytes - content.size(), 64) - 1, '%') + "\n";
  content.resize(bytes, '%');
  return content;
}

std::string rewriteError(std::span<const uint8_t> pdf, const std::vector<TextMatchRequest>& requests, size_t limit) {
  try {
    rewritePdfTextStructurallyWithEnvironment(pdf, requests, {.maxDecodedStreamBytes = limit});
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TextRewriteLimits, ContentStreamThatDecodesToMoreThanTheLimitIsRefused) {
  const std::string text = "BT /F1 12 Tf 72 700 Td (Grand Total) Tj ET";
  struct Case {
    const char* name;
    size_t limit;
    size_t pageTwoBytes;  // decoded size of page 2's own stream
    size_t formBytes;     // 0: no form; else page 2 draws a form of this decoded size
    std::string error;    // empty: the rewrite goes through
  };
  const std::vector<Case> cases{
      {"page stream one byte over", 4096, 4097, 0, "Page 2 content stream 1 decodes to more than 4 KB; the text rewrite refuses it."},
      {"page stream far over", 4096, 1 << 20, 0, "Page 2 content stream 1 decodes to more than 4 KB; the text rewrite refuses it."},
      {"form drawn by the page over", 4096, 200, 8192, "Page 2 content stream 2 decodes to more than 4 KB; the text rewrite refuses it."},
      {"limit that is not a whole KB", 5000, 6000, 0,
       "Page 2 content stream 1 decodes to more than 5000 bytes; the text rewrite refuses it."},
      {"limit in MB", 1 << 20, (1 << 20) + 1, 0, "Page 2 content stream 1 decodes to more than 1 MB; the text rewrite refuses it."},
      {"streams exactly at the limit", 4096, 4096, 4096, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto qpdf = testing::newPdf();
    testing::addPage(*qpdf, text, helvetica());
    QPDFObjectHandle resources = helvetica();
    std::string pageTwo = "BT /F1 12 Tf 72 650 Td (Nothing here) Tj ET";
    if (c.formBytes > 0) {
      QPDFObjectHandle form = qpdf->newStream(paddedContent("BT /F1 12 Tf 0 0 Td (In a form) Tj ET", c.formBytes));
      form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
      form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
      resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", qpdf->makeIndirectObject(form)}}));
      pageTwo = "q /Fm1 Do Q " + pageTwo;
    }
    testing::addPage(*qpdf, paddedContent(pageTwo, c.pageTwoBytes), resources);
    testing::addPage(*qpdf, text, helvetica());
    const std::vector<uint8_t> pdf = testing::writePdf(*qpdf);
    // The requested text is on pages 1 and 3 only: the large stream is refused all the same.
    const std::vector<TextMatchRequest> requests{{.text = "Total", .replacement = "Sum"}};
    if (c.error.empty()) {
      TextRewriteResult result = rewritePdfTextStructurallyWithEnvironment(pdf, requests, {.maxDecodedStreamBytes = c.limit});
      EXPECT_EQ(testing::extractedWords(testing::pageText(result.bytes, 3)), (std::vector<std::string>{"Grand", "Sum"}));
    } else {
      EXPECT_EQ(rewriteError(pdf, requests, c.limit), c.error);
    }
  }
}

// A zlib stream that inflates to `blocks` MiB of zeros, built without compressing them all: after a
// full flush a block does not refer back, so the same compressed block repeats. Its checksum is
// wrong, which only a decoder that reaches the end would notice.
std::vector<uint8_t> repeatedZeroBlocks(size_t blocks) {
  const std::vector<uint8_t> zeros(1 << 20, 0);
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
  auto compress = [&](int flush) {
    std::vector<uint8_t> out(1 << 16);
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(zeros.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, flush);
    out.resize(out.size() - stream.avail_out);
    return out;
  };
  std::vector<uint8_t> data = compress(Z_FULL_FLUSH);  // the header and the first block
  const std::vector<uint8_t> block = compress(Z_FULL_FLUSH);
  for (size_t k = 1; k < blocks; ++k) data.insert(data.end(), block.begin(), block.end());
  const std::vector<uint8_t> end = compress(Z_FINISH);
  data.insert(data.end(), end.begin(), end.end());
  deflateEnd(&stream);
  return data;
}

TEST(TextRewriteLimits, DecodingStopsAsSoonAsTheLimitIsPassed) {
  // 16 GiB of zeros: a decoder that decoded all of it before checking would run out of memory.
  const std::vector<uint8_t> bomb = repeatedZeroBlocks(16 << 10);
  const std::vector<uint8_t> small = repeatedZeroBlocks(2);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* data;
    size_t limit;
    bool refused;
  };
  const std::vector<Case> cases{
      {"16 GiB against 1 MiB", &bomb, 1 << 20, true},
      {"2 MiB against 1 MiB", &small, 1 << 20, true},
      {"2 MiB against 2 MiB", &small, 2 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    if (c.refused) {
      EXPECT_THROW(pdf::decodeStreamFilter("/FlateDecode", *c.data, {}, c.limit), pdf::DecodedSizeExceeded);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    } else {
      EXPECT_EQ(pdf::decodeStreamFilter("/FlateDecode", *c.data, {}, c.limit), std::vector<uint8_t>(c.limit, 0));
    }
  }
  // Parameters that fail do not lift the limit: the retry without DecodeParms keeps it.
  auto qpdf = testing::newPdf();
  QPDFObjectHandle stream = qpdf->newStream();
  stream.replaceStreamData(std::string(small.begin(), small.end()), QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::parse("<< /Predictor 99 >>"));
  EXPECT_THROW(pdf::decodePdfStreamBytes(stream, pdf::getPdfStreamEncodedBytes(stream), 1 << 20), pdf::DecodedSizeExceeded);
  EXPECT_EQ(pdf::decodePdfStreamBytes(stream, pdf::getPdfStreamEncodedBytes(stream), 2 << 20).size(), size_t{2} << 20);
}

// The output with its file identifier blanked: the writer makes a new one for every run.
std::string withoutFileId(const std::vector<uint8_t>& bytes) {
  static const std::regex id("/ID \\[<[0-9a-f]+><[0-9a-f]+>\\]");
  return std::regex_replace(std::string(bytes.begin(), bytes.end()), id, "/ID []");
}

TEST(TextRewriteLimits, PagesReadAndRewrittenOnTwoThreadsGiveTheSameResultEveryRun) {
  constexpr int PAGES = 60;
  auto qpdf = testing::newPdf();
  // Pages whose text the codec reads otherwise than the rendering library: refused when they hold
  // the requested text, and the refusal named must be the first such page's however the workers
  // share the pages.
  QPDFObjectHandle unreadable = QPDFObjectHandle::parse(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [1 /T /o /t /a "
      "/l] >> >> >> >>");
  std::vector<std::string> contents;
  for (int p = 1; p <= PAGES; ++p) {
    contents.push_back("BT /F1 12 Tf 72 700 Td (Page " + std::to_string(p) + " Grand Total) Tj 0 -14 Td (Next line " + std::to_string(p) +
                       ") Tj ET");
    testing::addPage(*qpdf, contents.back(), helvetica());
  }
  const std::vector<uint8_t> pdf = testing::writePdf(*qpdf);
  const std::vector<TextMatchRequest> requests{{.text = " Total", .replacement = ""}};
  const TextRewriteResult first = rewritePdfTextStructurallyWithEnvironment(pdf, requests);
  for (int run = 0; run < 3; ++run) {
    const TextRewriteResult again = rewritePdfTextStructurallyWithEnvironment(pdf, requests);
    EXPECT_EQ(withoutFileId(again.bytes), withoutFileId(first.bytes)) << "run " << run;
    EXPECT_EQ(again.warnings, first.warnings);
  }
  pdf::PdfDocument document = pdf::loadPdfDocument(first.bytes);
  auto pages = QPDFPageDocumentHelper(*document.qpdf).getAllPages();
  ASSERT_EQ(pages.size(), static_cast<size_t>(PAGES));
  for (int p = 0; p < PAGES; ++p) {
    const auto decoded = pdf::decodePdfStreamBytes(pages[static_cast<size_t>(p)].getObjectHandle().getKey("/Contents"));
    std::string expected = contents[static_cast<size_t>(p)];
    expected.replace(expected.find(" Total"), 6, "");
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), expected) << "page " << p + 1;
  }

  for (int p : {17, 33, 52}) {
    QPDFObjectHandle page = QPDFPageDocumentHelper(*qpdf).getAllPages().at(static_cast<size_t>(p - 1)).getObjectHandle();
    page.replaceKey("/Contents", qpdf->newStream(std::string("BT /F1 24 Tf 72 700 Td (Grand \x01\x02\x03\x04\x05) Tj ET")));
    page.replaceKey("/Resources", unreadable);
  }
  const std::vector<uint8_t> refused = testing::writePdf(*qpdf);
  for (int run = 0; run < 4; ++run) {
    std::string error;
    try {
      rewritePdfTextStructurallyWithEnvironment(refused, requests);
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_TRUE(error.starts_with("Page 17 is unsupported: zid-oroz text rewrite could not align text near show op 1 (")) << error;
  }

  // Refusals met while planning: the first page's, however the threads share the pages.
  for (int p : {17, 33, 52}) {
    QPDFObjectHandle page = QPDFPageDocumentHelper(*qpdf).getAllPages().at(static_cast<size_t>(p - 1)).getObjectHandle();
    page.replaceKey("/Contents", qpdf->newStream("BT /F1 12 Tf 72 700 Td (Page " + std::to_string(p) + " Grand Total due) Tj ET"));
    page.replaceKey("/Resources", helvetica());
  }
  const std::vector<uint8_t> overlapping = testing::writePdf(*qpdf);
  const std::vector<TextMatchRequest> twoRequests{{.text = " Total", .replacement = ""}, {.text = "total due", .replacement = "x"}};
  for (int run = 0; run < 4; ++run) {
    std::string error;
    try {
      rewritePdfTextStructurallyWithEnvironment(overlapping, twoRequests);
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "Match \"total due\" occurrence 1 overlaps another rewrite on the same page.");
  }
}

}  // namespace
}  // namespace corvex::engine
