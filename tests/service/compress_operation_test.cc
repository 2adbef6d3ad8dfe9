/*
 * Runs the compress and export operations through the service on a two-page PDF and checks the
 * output, the run report and the progress lines. `roomyDocument` builds the input. `call` sends
 * one request through `handleRequest` with a single PDF blob. It collects the progress texts as
 * they arrive and waits up to a minute for the reply. It keeps the returned PDF only when the
 * reply header says ok.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "service/service.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// Two pages of uncompressed, roomy drawing content: every level makes it smaller.
std::vector<uint8_t> roomyDocument() {
  // Eighty stroked lines per page. Their y runs from 700 down to 700 − 79 × 8 = 68, written with
  // full six-digit decimals so the content has room to shrink.
  auto qpdf = testing::newPdf();
  std::string content;
  for (int line = 0; line < 80; ++line)
    content += "0.500000 w\n72.000000 " + std::to_string(700 - line * 8) + ".000000 m\n540.000000 0 l\nS\n";
  testing::addPage(*qpdf, content);
  testing::addPage(*qpdf, content);
  return testing::writePdf(*qpdf);
}

struct Answer {
  nlohmann::json header;
  std::vector<uint8_t> pdf;
  std::vector<std::string> progress;
};

// The progress callback and the reply callback are separate, so a progress line can be recorded
// while the test thread is blocked waiting on the future.
Answer call(Service& service, const std::string& op, nlohmann::json header, std::vector<uint8_t> input) {
  Answer answer;
  std::mutex mutex;
  std::promise<Reply> replied;
  service.handleRequest(
      op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = {std::move(input)}}),
      [&replied](Reply reply) { replied.set_value(std::move(reply)); },
      [&](const Progress& progress) {
        // The lock keeps concurrent progress reports from pushing into `answer.progress` at the
        // same time.
        const std::lock_guard lock(mutex);
        answer.progress.push_back(progress.text);
      });
  auto future = replied.get_future();
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no reply");
  const Reply reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  answer.header = view.header;
  // A failed reply carries no "pdf" reference, so `at("pdf")` is only reached when ok is true.
  if (view.header.value("ok", false)) {
    const auto blob = view.blob(view.header.at("pdf"));
    answer.pdf.assign(blob.begin(), blob.end());
  }
  return answer;
}

TEST(CompressOperation, CompressesAtTheNamedLevelAndReportsTheRun) {
  Service service;
  const auto input = roomyDocument();
  const Answer answer =
      call(service, "compress", {{"pdf", {{"$blob", 0}}}, {"compressionLevel", "printer"}, {"engineMode", "next"}}, input);

  ASSERT_TRUE(answer.header.value("ok", false)) << answer.header.dump();
  // Strictly smaller: the roomy input must actually shrink at the printer level.
  EXPECT_LT(answer.pdf.size(), input.size());
  // Zero from `runQpdfCheck` is taken as a structurally valid output.
  EXPECT_EQ(testing::runQpdfCheck(answer.pdf), 0);
  const auto& report = answer.header.at("report");
  EXPECT_EQ(report.at("source"), "background-worker");
  EXPECT_EQ(report.at("operation"), "compress");
  EXPECT_EQ(report.at("requestedMode"), "next");
  // Asking for the "next" engine mode is answered with this named engine, and the report says so.
  EXPECT_EQ(report.at("engineUsed"), "zid-oroz-structural-optimize");
  EXPECT_EQ(report.at("compressionLevel"), "printer");
  EXPECT_EQ(report.at("inputBytes"), input.size());
  EXPECT_EQ(report.at("outputBytes"), answer.pdf.size());
  EXPECT_EQ(report.at("status"), "ok");
  // The top-level warnings are the same list the report carries.
  EXPECT_EQ(answer.header.at("warnings"), report.at("warnings"));
  // For a two-page input, a per-page progress line must name the last page.
  EXPECT_NE(std::ranges::find(answer.progress, "Compressing page 2 of 2..."), answer.progress.end());
}

TEST(CompressOperation, ARefusedDocumentFailsWithItsReport) {
  Service service;
  auto qpdf = testing::newPdf();
  // The page's content stream is labelled /JPXDecode, which the optimizer refuses. The error text
  // below names page 1, stream 1.
  testing::addPage(*qpdf, "0 0 m 9 9 l S").getKey("/Contents").getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/JPXDecode"));
  const Answer answer = call(service, "compress", {{"pdf", {{"$blob", 0}}}, {"compressionLevel", "screen"}}, testing::writePdf(*qpdf));

  EXPECT_FALSE(answer.header.value("ok", true));
  EXPECT_EQ(answer.header.at("error"),
            "zid-oroz structural optimizer does not support this PDF yet: Page 1 stream 1 is unsupported: /JPXDecode stream encoding not "
            "supported");
  // A refusal still carries a report, marked "error" and keeping the requested level.
  EXPECT_EQ(answer.header.at("report").at("status"), "error");
  EXPECT_EQ(answer.header.at("report").at("compressionLevel"), "screen");
}

TEST(CompressOperation, TheExportCompressesAtTheMenuLevelAndSaysHowMuch) {
  Service service;
  const auto input = roomyDocument();
  const Answer answer = call(
      service, "export", {{"pdf", {{"$blob", 0}}}, {"pageOrder", {1, 2}}, {"compressionLevel", "max"}, {"uneditedSource", true}}, input);

  ASSERT_TRUE(answer.header.value("ok", false)) << answer.header.dump();
  const auto& summary = answer.header.at("compression");
  EXPECT_EQ(summary.at("level"), "max");
  EXPECT_EQ(summary.at("beforeBytes"), input.size());
  EXPECT_EQ(summary.at("afterBytes"), answer.pdf.size());
  // false means the compressed bytes were returned rather than the unedited input.
  EXPECT_EQ(summary.at("keptOriginal"), false);
  EXPECT_FALSE(answer.header.contains("compressionError"));
  // The menu level "max" is recorded in the per-run report as "screen".
  EXPECT_EQ(answer.header.at("reports").at(0).at("compressionLevel"), "screen");
}

}  // namespace
}  // namespace corvex::service
