/*
 * Drives the rewrite-text operation through the service and checks both the output PDF and the
 * report that every reply carries. callRewriteText always sends the input as blob 0 under pdf, and
 * it reads the result from the bytes reference only when the reply is ok and an output vector is
 * given. One test runs the text, replacement and occurrence lists through the value shapes they
 * accept, one collects refusals together with their reports, and one sends the editor's text
 * items, first to target a match and then to show a failed alignment.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "service/service.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

nlohmann::json callRewriteText(Service& service, nlohmann::json header, std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  // Any pdf field already in the given header is overwritten, so the cases never name the input
  // themselves.
  header["pdf"] = {{"$blob", 0}};
  auto future =
      service.call("rewrite-text", encodeEnvelope(Envelope{.header = std::move(header), .blobs = {{input.begin(), input.end()}}}));
  if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  if (output && view.header.value("ok", false)) {
    const auto blob = view.blob(view.header.at("bytes"));
    output->assign(blob.begin(), blob.end());
  }
  return view.header;
}

TEST(RewriteTextOperation, ConvertsTheListsAndReturnsTheResultWithItsReport) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha Bravo Alpha"}, {.text = "Alpha Charlie"}}});
  struct Case {
    std::string name;
    nlohmann::json occurrences;
    std::string page1, page2;
  };
  // Blank and non-positive occurrences mean every match; " 2x" reads as 2, as parseInt does. Texts
  // that are not non-empty text are dropped, and a replacement that is not text deletes.
  const std::vector<Case> cases{{"every", {""}, "Bravo", "Charlie"},
                                {"string", {" 2x"}, "Alpha Bravo", "Alpha Charlie"},
                                {"number", {3}, "Alpha Bravo Alpha", "Charlie"},
                                {"not positive", {"-1"}, "Bravo", "Charlie"},
                                {"fraction", {1.5}, "Bravo", "Charlie"}};
  // Of the three texts only "alpha" survives, since "" and 7 are dropped; its null replacement
  // deletes, and it matches "Alpha". Occurrences count across pages in order, two on page 1 and
  // then one on page 2, so 2 removes page 1's second Alpha and 3 removes page 2's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> output;
    const auto reply = callRewriteText(service,
                                       {{"textsToRedact", {"", 7, "alpha"}},
                                        {"replacementTexts", {"x", "y", nullptr}},
                                        {"nthOccurrences", {"", "", c.occurrences[0]}},
                                        {"engineMode", "legacy"}},
                                       input, &output);
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
    EXPECT_EQ(testing::runQpdfCheck(output), 0);
    EXPECT_EQ(testing::pageText(output, 1), c.page1);
    EXPECT_EQ(testing::pageText(output, 2), c.page2);
    // requestedMode is next, although the request asked for legacy.
    EXPECT_EQ(reply.at("requestedMode"), "next");
    EXPECT_EQ(reply.at("engineUsed"), "zid-oroz-text-rewrite");
    const auto& report = reply.at("report");
    EXPECT_EQ(report.at("operation"), "textRewrite");
    EXPECT_EQ(report.at("status"), "ok");
    // Both counts are of the lists as sent, three entries each, not of the single text left after
    // dropping.
    EXPECT_EQ(report.at("textCount"), 3);
    EXPECT_EQ(report.at("replacementCount"), 3);
    EXPECT_EQ(report.at("inputBytes"), input.size());
    EXPECT_EQ(report.at("outputBytes"), output.size());
  }
}

TEST(RewriteTextOperation, RefusalsComeBackAsErrorsWithTheirReport) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}}});
  struct Case {
    std::string name;
    nlohmann::json request;
    std::string sentence;
  };
  // In "bad field" a null first target is accepted and only the second one, with page 0, is
  // refused; the "engine" case is a well-formed request for text the page lacks.
  const std::vector<Case> cases{
      {"no text left",
       {{"textsToRedact", {"", nullptr}}, {"replacementTexts", {"", ""}}, {"nthOccurrences", {"", ""}}},
       "No valid text to redact provided."},
      {"bad field",
       {{"textsToRedact", {"Alpha", "Zulu"}}, {"replacementTexts", {"", ""}}, {"targets", {nullptr, {{"page", 0}, {"itemIndex", 0}}}}},
       "Invalid rewrite request: targets[1].page must be a page number from 1."},
      {"lists apart",
       {{"textsToRedact", {"Alpha", "Zulu"}}, {"replacementTexts", {"Omega"}}},
       "Invalid rewrite request: textsToRedact and replacementTexts must have the same length."},
      {"engine",
       {{"textsToRedact", {"Zulu"}}, {"replacementTexts", {""}}, {"nthOccurrences", {"1"}}},
       "Match \"Zulu\" occurrence 1 could not be located in text zid-oroz can rewrite; nothing was changed."},
  };
  // Each refusal still returns a report with zero output bytes and a textCount equal to the number
  // of textsToRedact entries sent, valid or not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // nullptr as output skips reading any result bytes.
    const auto reply = callRewriteText(service, c.request, input, nullptr);
    EXPECT_FALSE(reply.value("ok", true));
    EXPECT_EQ(reply.at("error"), c.sentence);
    const auto& report = reply.at("report");
    EXPECT_EQ(report.at("status"), "error");
    EXPECT_EQ(report.at("error"), c.sentence);
    EXPECT_EQ(report.at("inputBytes"), input.size());
    EXPECT_EQ(report.at("outputBytes"), 0);
    EXPECT_EQ(report.at("textCount"), c.request.at("textsToRedact").size());
  }
}

TEST(RewriteTextOperation, UsesTheTextItemsTheEditorSends) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}, {.text = "Alpha"}}});
  // One text item per page, with a 24-unit scale at origin 72, 692, matching where the fixture
  // draws its 24-point text.
  auto pageItems = [](const std::string& text) {
    return nlohmann::json{
        {"items", {{{"str", text}, {"transform", {24, 0, 0, 24, 72, 692}}, {"width", 66.7}, {"height", 24}, {"fontName", "g"}}}}};
  };
  // The target names the item on page 2: the first "Alpha" stays although it is occurrence 1.
  std::vector<uint8_t> output;
  // textItems holds one entry per page in order, so index 0 describes page 1 and index 1 describes
  // page 2.
  auto targeted = callRewriteText(service,
                                  {{"textsToRedact", {"Alpha"}},
                                   {"replacementTexts", {"Omega"}},
                                   {"nthOccurrences", {"1"}},
                                   {"targets", {{{"page", 2}, {"itemIndex", 0}}}},
                                   {"textItems", {pageItems("Alpha"), pageItems("Alpha")}}},
                                  input, &output);
  ASSERT_TRUE(targeted.value("ok", false)) << targeted.dump();
  EXPECT_EQ(testing::pageText(output, 1), "Alpha");
  EXPECT_EQ(testing::pageText(output, 2), "Omega");

  // Items that disagree with the page's text: the page has requested text but cannot be aligned.
  nlohmann::json items = {
      {{"items", {{{"str", "Omega"}, {"transform", {12, 0, 0, 12, 72, 700}}, {"width", 30}, {"height", 12}, {"fontName", "g"}}}},
       {"styles", {{"g", {{"fontFamily", "sans-serif"}}}}}}};
  // Only page 1's items are sent, and they claim "Omega" at 12 units where the page shows "Alpha";
  // the message numbers both the show op and the text item from 1.
  auto reply = callRewriteText(
      service, {{"textsToRedact", {"Omega"}}, {"replacementTexts", {""}}, {"nthOccurrences", {""}}, {"textItems", items}}, input, nullptr);
  EXPECT_EQ(reply.at("error"),
            "Page 1 is unsupported: zid-oroz text rewrite could not align text near show op 1 (\"Alpha\") and text item 1 (\"Omega\").");
}

}  // namespace
}  // namespace corvex::service
