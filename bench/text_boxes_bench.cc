// Export of a 500-page document with 20 text boxes on every page (wrapped by the export, in three
// families, one box in Japanese and one in Arabic per page), end to end: fonts read from the
// embedded store, shaped, subset once per file, document written.
//   build/bench/corvex_text_boxes_bench
// Reports pages per second and the output size; the output is left in
// $TMPDIR/corvex_text_boxes_500.pdf for inspection.

#include <benchmark/benchmark.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <string>

#include "assets/embedded_store.h"
#include "core/export/export_document.h"
#include "core/util/file_io.h"

namespace corvex::exporting {
namespace {

constexpr int PAGES = 500;
constexpr int BOXES_PER_PAGE = 20;

std::vector<uint8_t> blankDocument(int pages) {
  QPDF qpdf;
  qpdf.emptyPDF();
  for (int p = 0; p < pages; ++p) {
    auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>");
    page.replaceKey("/Contents", qpdf.newStream(""));
    QPDFPageDocumentHelper(qpdf).addPage(QPDFPageObjectHelper(qpdf.makeIndirectObject(page)), false);
  }
  QPDFWriter writer(qpdf);
  writer.setOutputMemory();
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

ExportRequest textBoxRequest(int pages) {
  const char* families[] = {"helvetica", "timesnewroman", "roboto"};
  ExportRequest request;
  for (int p = 1; p <= pages; ++p) {
    request.pageOrder.push_back(p);
    auto& boxes = request.elements.annotations[p];
    for (int b = 0; b < BOXES_PER_PAGE; ++b) {
      TextBox box{.id = "element_" + std::to_string(b), .box = {.x = 40, .y = 40.0 + 48 * b, .width = 400, .height = 40}};
      box.text = "Box " + std::to_string(b) + " on page " + std::to_string(p) + ": the quick brown fox jumps over the lazy dog, twice over";
      if (b == 18) box.text = "ページ " + std::to_string(p) + " の日本語テキスト";
      if (b == 19) box.text = "مرحبا بالعالم " + std::to_string(p);
      box.fontSize = 12;
      box.fontFamily = families[b % 3];
      boxes.push_back(std::move(box));
    }
  }
  return request;
}

void BM_ExportTextBoxes(benchmark::State& state) {
  const auto input = blankDocument(PAGES);
  const auto request = textBoxRequest(PAGES);
  const auto fonts = fontFilesFromStore(assets::embeddedStore());
  ExportResult result;
  for (auto _ : state) {
    result = exportDocument(input, request, {.fontFiles = fonts});
    benchmark::DoNotOptimize(result);
  }
  const auto outputSize = result.pdf.size();
  util::writeFileAtomically(std::filesystem::temp_directory_path() / "corvex_text_boxes_500.pdf", result.pdf);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(PAGES) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["output_MB"] = static_cast<double>(outputSize) / 1e6;
}
BENCHMARK(BM_ExportTextBoxes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvex::exporting
