// Text rewritten in a 500-page text document, end to end (open, decode every page's content,
// MuPDF text items and alignment of the pages that can hold the text, rewrite, save):
//   build/bench/corvex_text_rewrite_bench
// One occurrence on one page is the usual export; a text on every page makes every page go
// through MuPDF and alignment. bench/rewrite_vs_qpdf.mjs compares the command with qpdf.

#include <benchmark/benchmark.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <string>

#include "core/engine/text_rewrite/text_rewrite.h"

namespace corvex::engine {
namespace {

std::vector<uint8_t> makeTextDocument(int pages) {
  QPDF qpdf;
  qpdf.emptyPDF();
  QPDFObjectHandle font =
      qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  for (int p = 0; p < pages; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 72 760 Td\n";
    char line[160];
    for (int l = 0; l < 50; ++l) {
      std::snprintf(line, sizeof line, "(Line %d of page %d: the quick brown fox jumps over the lazy dog) Tj T*\n", l + 1, p + 1);
      content += line;
    }
    content += p == pages / 2 ? "(Grand Total) Tj\nET" : "(Subtotal) Tj\nET";
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    page.replaceKey("/Contents", qpdf.newStream(content));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary({{"/Font", QPDFObjectHandle::newDictionary({{"/F1", font}})}}));
    QPDFPageDocumentHelper(qpdf).addPage(QPDFPageObjectHelper(qpdf.makeIndirectObject(page)), false);
  }
  QPDFWriter writer(qpdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

void BM_RewriteOneOccurrenceIn500Pages(benchmark::State& state) {
  const std::vector<uint8_t> input = makeTextDocument(500);
  const std::vector<TextMatchRequest> requests{{.text = "Grand Total", .replacement = "Sum", .occurrence = 1}};
  for (auto _ : state) {
    TextRewriteResult result = rewritePdfTextStructurallyWithEnvironment(input, requests);
    benchmark::DoNotOptimize(result.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RewriteOneOccurrenceIn500Pages)->Unit(benchmark::kMillisecond);

void BM_DeleteATextOnEveryPageOf500Pages(benchmark::State& state) {
  const std::vector<uint8_t> input = makeTextDocument(500);
  const std::vector<TextMatchRequest> requests{{.text = "quick brown ", .replacement = ""}};
  for (auto _ : state) {
    TextRewriteResult result = rewritePdfTextStructurallyWithEnvironment(input, requests);
    benchmark::DoNotOptimize(result.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_DeleteATextOnEveryPageOf500Pages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvex::engine
