/*
 * Drives rectangle redaction through the service as the editor does, both as the redact-rectangles
 * operation and as black boxes in an export. The local call helper sends an envelope, waits up to
 * 60 seconds and keeps the reply's first blob whatever the header names. Fixtures build a page of
 * three words and a page carrying an XFA form, which the redaction refuses. The tests check
 * argument refusals, removal of the boxed word at two page scales, the report attached to each
 * run, the same refusal through the background job operations, and the reports an export returns.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "service/service.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Answer {
  json header;
  std::vector<uint8_t> output;  // the reply's first blob, when it has one
};

Answer call(Service& service, std::string_view op, json header, std::vector<std::vector<uint8_t>> blobs) {
  auto future = service.call(op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  Answer answer{.header = view.header, .output = {}};
  // Only the first blob is kept, and the header's reference to it is not consulted; an empty blob
  // list, as for refusals, leaves output empty.
  if (!view.blobs.empty()) answer.output.assign(view.blobs[0].begin(), view.blobs[0].end());
  return answer;
}

std::vector<std::string> wordsOf(const std::string& text) { return testing::extractedWords(text); }

// "Alpha Bravo Charlie" in Helvetica 24 on the baseline y = 692 from x = 72: Bravo spans about
// x 140 to 203, y 687 to 710.
std::vector<uint8_t> threeWords() { return testing::buildPdf({.pages = {{.text = "Alpha Bravo Charlie"}}}); }

// A rectangle over Bravo as the editor sends it: from the top of the page, at the given scale.
json bravoRect(double scale) {
  // Coordinates run down from the top of the page. With a page height of 792, Bravo's y 687 to 710
  // becomes 82 to 105, which startY 80 and h 26 cover, and x 138 to 204 covers 140 to 203. Every
  // value is multiplied by scale.
  return {{"startX", 138 * scale}, {"startY", 80 * scale}, {"w", 66 * scale}, {"h", 26 * scale}, {"pageRotation", 0}, {"boxRotation", 0}};
}

std::vector<uint8_t> xfaDocument() {
  auto pdf = testing::newPdf();
  testing::addPage(*pdf, "BT /F1 12 Tf 72 700 Td (Alpha) Tj ET\n");
  // An XFA entry in the AcroForm dictionary marks the document as an XFA form, the case the
  // redaction refuses.
  pdf->getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] /XFA [(template) (<template/>)] >>"));
  return testing::writePdf(*pdf);
}

TEST(RedactRectanglesOperation, RefusesARequestWithoutBytesOrRectangles) {
  Service service;
  const json rectangles = json::array({{{"pageNum", 1}, {"pageHeight", 792}, {"rects", {bravoRect(1)}}}});
  const std::vector<std::pair<std::string, json>> cases{
      {"nothing", json::object()},
      {"no bytes", {{"rectangles", rectangles}}},
      {"no rectangles", {{"fileBuffer", {{"$blob", 0}}}}},
      {"null rectangles", {{"fileBuffer", {{"$blob", 0}}}, {"rectangles", nullptr}}},
  };
  for (const auto& [name, header] : cases) {
    SCOPED_TRACE(name);
    const auto answer = call(service, "redact-rectangles", header, {threeWords()});
    EXPECT_EQ(answer.header.at("ok"), false);
    EXPECT_EQ(answer.header.at("error"), "Missing PDF data or rectangles.");
  }
  // Rectangles given as text rather than as a list are refused with a different message, which
  // only has to mention rectangles.
  const auto notAList = call(service, "redact-rectangles", {{"fileBuffer", {{"$blob", 0}}}, {"rectangles", "1:1,1,1,1"}}, {threeWords()});
  EXPECT_EQ(notAList.header.at("ok"), false);
  EXPECT_NE(notAList.header.at("error").get<std::string>().find("rectangles"), std::string::npos) << notAList.header.dump();
}

TEST(RedactRectanglesOperation, RemovesTheWordUnderTheBoxAtAnyPageScaleAndReportsTheRun) {
  Service service;
  const auto input = threeWords();
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    // A zero-height rectangle is dropped but still counts as asked for.
    json zeroHeight = bravoRect(scale);
    zeroHeight["h"] = 0;
    // pageHeight and the box scale together with pageScale, so at scale 2 the page is 1584 high
    // and the box is doubled; the result must match the result at scale 1.
    const json header{{"fileBuffer", {{"$blob", 0}}},
                      {"rectangles", {{{"pageNum", 1}, {"pageHeight", 792 * scale}, {"rects", {bravoRect(scale), zeroHeight}}}}},
                      {"engineMode", "legacy"},
                      {"pageScale", scale}};
    const auto answer = call(service, "redact-rectangles", header, {input});
    ASSERT_EQ(answer.header.at("ok"), true) << answer.header.dump();
    EXPECT_EQ(answer.header.at("buffer"), (json{{"$blob", 0}}));
    EXPECT_EQ(testing::runQpdfCheck(answer.output), 0);
    // The words are checked with two readers, the fixture's extraction and mutool, so the removed
    // word must be gone from the content both see.
    EXPECT_EQ(wordsOf(testing::pageText(answer.output, 1)), (std::vector<std::string>{"Alpha", "Charlie"}));
    EXPECT_EQ(wordsOf(testing::extractTextWith("mutool", answer.output)), (std::vector<std::string>{"Alpha", "Charlie"}));

    const json& report = answer.header.at("report");
    EXPECT_EQ(report.at("source"), "redaction-worker");
    EXPECT_EQ(report.at("operation"), "rectRedact");
    // The report names next as the requested mode, although the request asked for legacy.
    EXPECT_EQ(report.at("requestedMode"), "next");
    EXPECT_EQ(report.at("engineUsed"), "zid-oroz-rect-redact");
    EXPECT_EQ(report.at("status"), "ok");
    EXPECT_EQ(report.at("rectangleCount"), 2);
    EXPECT_EQ(report.at("inputBytes"), input.size());
    EXPECT_EQ(report.at("outputBytes"), answer.output.size());
    EXPECT_EQ(report.at("warnings"), answer.header.at("warnings"));
    EXPECT_GE(report.at("durationMs").get<double>(), 0);
    EXPECT_FALSE(report.contains("error"));
    // createdAt must be a UTC timestamp with milliseconds: four-digit year, T separator, three
    // fraction digits and a Z suffix.
    EXPECT_TRUE(std::regex_match(report.at("createdAt").get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  }
}

TEST(RedactRectanglesOperation, ARefusalCarriesTheRunsReportDirectlyAndAsABackgroundJob) {
  Service service;
  const auto input = xfaDocument();
  const json args{{"fileBuffer", {{"$blob", 0}}},
                  {"rectangles", {{{"pageNum", 1}, {"pageHeight", 792}, {"rects", {bravoRect(1)}}}}},
                  {"engineMode", "next"},
                  {"pageScale", 1}};
  const std::string sentence = "XFA/hybrid forms are not supported by zid-oroz rectangle redaction yet.";
  const auto direct = call(service, "redact-rectangles", args, {input});
  EXPECT_EQ(direct.header.at("ok"), false);
  EXPECT_EQ(direct.header.at("error"), sentence);
  EXPECT_TRUE(direct.output.empty());
  const json& report = direct.header.at("report");
  EXPECT_EQ(report.at("status"), "error");
  EXPECT_EQ(report.at("error"), sentence);
  EXPECT_EQ(report.at("outputBytes"), 0);
  EXPECT_EQ(report.at("inputBytes"), input.size());
  EXPECT_EQ(report.at("rectangleCount"), 1);
  // A refused run's report carries the error and zero output bytes, and it has no warnings field.
  EXPECT_FALSE(report.contains("warnings"));

  // The same arguments, nested under args, and the same blobs start a background job whose id is
  // then polled for the result.
  const std::string jobId = call(service, JOB_START, {{"op", "redact-rectangles"}, {"args", args}}, {input}).header.at("jobId");
  json result;
  // Polls at most 600 times, 50 ms apart, for about 30 seconds in all. Any reply other than the
  // not-finished error ends the loop; if the job never ends, result keeps that error and the check
  // below fails.
  for (int attempt = 0; attempt < 600; ++attempt) {
    result = call(service, JOB_RESULT, {{"jobId", jobId}}, {}).header;
    if (result.value("error", "") != "The job has not finished.") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(result.at("error"), sentence);
  EXPECT_EQ(result.at("report").at("status"), "error");
}

TEST(RedactRectanglesOperation, ExportRedactsItsBoxesAndRepliesWithTheReports) {
  Service service;
  // Bravo seen in base units on an undistorted page view: x 184 to 272, y 107 to 141.
  const json box{{"id", "r"}, {"x", 184}, {"y", 107}, {"width", 88}, {"height", 34}, {"rotation", 0}};
  // blackBoxes are keyed by the page number written as text, each with a list of boxes in base
  // units rather than the top-down scaled form that redact-rectangles takes.
  const auto exported = call(service, "export",
                             {{"pdf", {{"$blob", 0}}}, {"pageOrder", {1}}, {"elements", {{"blackBoxes", {{"1", {box}}}}}}}, {threeWords()});
  ASSERT_EQ(exported.header.at("ok"), true) << exported.header.dump();
  EXPECT_EQ(wordsOf(testing::pageText(exported.output, 1)), (std::vector<std::string>{"Alpha", "Charlie"}));
  ASSERT_EQ(exported.header.at("reports").size(), 1u);
  EXPECT_EQ(exported.header.at("reports")[0].at("operation"), "rectRedact");

  const auto plain = call(service, "export", {{"pdf", {{"$blob", 0}}}, {"pageOrder", {1}}}, {threeWords()});
  EXPECT_EQ(plain.header.at("reports"), json::array());

  const auto refused = call(service, "export",
                            {{"pdf", {{"$blob", 0}}}, {"pageOrder", {1}}, {"elements", {{"blackBoxes", {{"1", {box}}}}}}}, {xfaDocument()});
  EXPECT_EQ(refused.header.at("ok"), false);
  // Through export, the refusal text gains the prefix "Redaction Worker Error: ", and the reports
  // still list the failed run.
  EXPECT_EQ(refused.header.at("error"), "Redaction Worker Error: XFA/hybrid forms are not supported by zid-oroz rectangle redaction yet.");
  EXPECT_EQ(refused.header.at("reports")[0].at("status"), "error");
}

}  // namespace
}  // namespace corvex::service
