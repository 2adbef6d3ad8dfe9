/*
 * Tests the rewrite request reader and its report. rewriteRequestFromJson validates the parallel
 * lists textsToRedact, replacementTexts, nthOccurrences and targets, plus the optional textItems
 * pages. It refuses bad input with an Error whose message names the exact JSON path, and it turns
 * the surviving entries into matches. rewriteRunFactsOf counts the raw lists without refusing
 * anything, and rewriteReportJson builds the JSON report for either a successful result or an
 * error message.
 */
#include "core/engine/text_rewrite/rewrite_request.h"

#include <gtest/gtest.h>

#include "core/util/error.h"

namespace corvex::engine {
namespace {

// Starts from a valid two-text request; update replaces whole top-level keys, so each case swaps
// one field at a time.
nlohmann::json requestWith(nlohmann::json fields) {
  nlohmann::json request{{"textsToRedact", {"Total", "Sum"}}, {"replacementTexts", {"A", "B"}}, {"nthOccurrences", {"", ""}}};
  request.update(fields);
  return request;
}

// Returns the Error message, or "(accepted)" so that a request which passes shows up plainly in
// the failed comparison. Other exception types escape and fail the test.
std::string refusalOf(const nlohmann::json& request) {
  try {
    rewriteRequestFromJson(request);
  } catch (const Error& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(RewriteRequest, RefusesEachBadFieldByItsPath) {
  // A valid item. itemWith puts it first and a changed copy second on the one page, so each item
  // message must point at items[1].
  const nlohmann::json item{{"str", "Total"}, {"transform", {12, 0, 0, 12, 72, 700}}, {"width", 30}, {"height", 12}, {"fontName", "g"}};
  auto itemWith = [&item](nlohmann::json fields) {
    nlohmann::json changed = item;
    changed.update(fields);
    return nlohmann::json{{{"items", {item, changed}}}};
  };
  struct Case {
    nlohmann::json request;
    std::string sentence;
  };
  // The expectations pin the order of checks: the top-level shape first, then each list's type and
  // its length against textsToRedact, then each target, then textItems from page down to style
  // field. Page "2" and an absent itemIndex are refused just like out-of-range values. The final
  // case is well formed, so its refusal comes from finding no usable text once "" and 7 are
  // dropped.
  const std::vector<Case> cases{
      {nlohmann::json::array(), "Invalid rewrite request: the request must be an object."},
      {requestWith({{"textsToRedact", nullptr}}), "Invalid rewrite request: textsToRedact must be a list."},
      {requestWith({{"textsToRedact", "Total"}}), "Invalid rewrite request: textsToRedact must be a list."},
      {requestWith({{"replacementTexts", "A"}}), "Invalid rewrite request: replacementTexts must be a list."},
      {requestWith({{"replacementTexts", {"A"}}}),
       "Invalid rewrite request: textsToRedact and replacementTexts must have the same length."},
      {requestWith({{"nthOccurrences", {"", "", "1"}}}),
       "Invalid rewrite request: textsToRedact and nthOccurrences must have the same length."},
      {requestWith({{"targets", {nullptr}}}), "Invalid rewrite request: textsToRedact and targets must have the same length."},
      {requestWith({{"targets", {nullptr, 3}}}), "Invalid rewrite request: targets[1] must be an object or null."},
      {requestWith({{"targets", {{{"page", 0}, {"itemIndex", 0}}, nullptr}}}),
       "Invalid rewrite request: targets[0].page must be a page number from 1."},
      {requestWith({{"targets", {{{"page", "2"}, {"itemIndex", 0}}, nullptr}}}),
       "Invalid rewrite request: targets[0].page must be a page number from 1."},
      {requestWith({{"targets", {nullptr, {{"page", 1}, {"itemIndex", -1}}}}}),
       "Invalid rewrite request: targets[1].itemIndex must be a whole number from 0."},
      {requestWith({{"targets", {nullptr, {{"page", 1}, {"itemIndex", 0.5}}}}}),
       "Invalid rewrite request: targets[1].itemIndex must be a whole number from 0."},
      {requestWith({{"targets", {nullptr, {{"page", 1}}}}}),
       "Invalid rewrite request: targets[1].itemIndex must be a whole number from 0."},
      // A bad target is refused even where its text is dropped.
      {requestWith({{"textsToRedact", {"", "Sum"}}, {"targets", {7, nullptr}}}),
       "Invalid rewrite request: targets[0] must be an object or null."},
      {requestWith({{"textItems", {{"items", {}}}}}), "Invalid rewrite request: textItems must be a list."},
      {requestWith({{"textItems", {nlohmann::json::object(), 4}}}), "Invalid rewrite request: textItems[1] must be an object."},
      {requestWith({{"textItems", {{{"items", item}}}}}), "Invalid rewrite request: textItems[0].items must be a list."},
      {requestWith({{"textItems", {{{"items", {item, "Total"}}}}}}), "Invalid rewrite request: textItems[0].items[1] must be an object."},
      {requestWith({{"textItems", itemWith({{"str", 5}})}}), "Invalid rewrite request: textItems[0].items[1].str must be text."},
      {requestWith({{"textItems", itemWith({{"transform", {12, 0, 0, 12, 72}}})}}),
       "Invalid rewrite request: textItems[0].items[1].transform must be a list of 6 numbers."},
      {requestWith({{"textItems", itemWith({{"transform", {12, 0, 0, 12, 72, "700"}}})}}),
       "Invalid rewrite request: textItems[0].items[1].transform must be a list of 6 numbers."},
      {requestWith({{"textItems", itemWith({{"width", "30"}})}}), "Invalid rewrite request: textItems[0].items[1].width must be a number."},
      {requestWith({{"textItems", itemWith({{"height", true}})}}),
       "Invalid rewrite request: textItems[0].items[1].height must be a number."},
      {requestWith({{"textItems", itemWith({{"fontName", {"g"}}})}}),
       "Invalid rewrite request: textItems[0].items[1].fontName must be text."},
      {requestWith({{"textItems", {{{"styles", {"g"}}}}}}), "Invalid rewrite request: textItems[0].styles must be an object."},
      {requestWith({{"textItems", {{{"styles", {{"g", "serif"}}}}}}}), "Invalid rewrite request: textItems[0].styles.g must be an object."},
      {requestWith({{"textItems", {{{"styles", {{"g", {{"fontFamily", 1}}}}}}}}}),
       "Invalid rewrite request: textItems[0].styles.g.fontFamily must be text."},
      {requestWith({{"textsToRedact", {"", 7}}}), "No valid text to redact provided."},
  };
  for (const Case& c : cases) {
    // The dumped request identifies the failing case.
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(refusalOf(c.request), c.sentence);
  }
}

TEST(RewriteRequest, ReadsTheWorkerListsIntoMatches) {
  // Dropped texts take their replacement, occurrence and target with them; a replacement that is
  // not text deletes; occurrences read like parseInt, and only a positive whole number counts.
  const auto request =
      rewriteRequestFromJson({{"textsToRedact", {"", "Total", 7, "Sum", "Due", "Paid", "Net"}},
                              {"replacementTexts", {"x", "Amount", "y", nullptr, 3, "Settled", "Gross"}},
                              {"nthOccurrences", {"1", " 2x", "3", "", "-1", 1.5, 4}},
                              {"targets", {nullptr, {{"page", 2}, {"itemIndex", 5}}, nullptr, nullptr, nullptr, nullptr, nullptr}},
                              {"engineMode", "legacy"}});
  struct Expected {
    std::string text, replacement;
    std::optional<int> occurrence;
    std::optional<std::pair<int, size_t>> target;
  };
  // Traced by index: index 0 is "" and index 2 is 7, so both are dropped together with "x"/"1" and
  // "y"/"3". Total reads " 2x" as 2 and takes target page 2, item 5. The null given to Sum and the
  // 3 given to Due become "" replacements, and their "" and "-1" give no occurrence. The 1.5 for
  // Paid is not whole, so it gives none, while the number 4 for Net counts as 4. The engineMode
  // "legacy" causes no refusal.
  const std::vector<Expected> expected{{"Total", "Amount", 2, std::pair{2, size_t{5}}},
                                       {"Sum", "", std::nullopt, std::nullopt},
                                       {"Due", "", std::nullopt, std::nullopt},
                                       {"Paid", "Settled", std::nullopt, std::nullopt},
                                       {"Net", "Gross", 4, std::nullopt}};
  ASSERT_EQ(request.matches.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(expected[k].text);
    const TextMatchRequest& match = request.matches[k];
    EXPECT_EQ(match.text, expected[k].text);
    EXPECT_EQ(match.replacement, expected[k].replacement);
    EXPECT_EQ(match.occurrence, expected[k].occurrence);
    ASSERT_EQ(match.target.has_value(), expected[k].target.has_value());
    if (match.target) {
      EXPECT_EQ(std::pair(match.target->page, match.target->itemIndex), *expected[k].target);
    }
  }
  // Both counts are raw list lengths: 7 texts, including the two dropped ones, and 7 replacements,
  // regardless of which are text.
  EXPECT_EQ(request.textCount, 7u);
  EXPECT_EQ(request.replacementCount, 7u);
  // With no textItems key there are no pages at all, rather than an empty list.
  EXPECT_FALSE(request.textItems.has_value());
}

TEST(RewriteRequest, AbsentListsAndNullFieldsReadAsEmpty) {
  // A null replacementTexts reads as no replacements, so the match deletes and replacementCount is
  // 0; nthOccurrences and targets are absent and are not length-checked. In textItems, a missing
  // height is 0 and a null fontName is "". Unknown keys such as dir and ascent are accepted, and a
  // page whose items is null has no items.
  const auto request = rewriteRequestFromJson(
      {{"textsToRedact", {"Total"}},
       {"replacementTexts", nullptr},
       {"textItems",
        {{{"items", {{{"str", "Total"}, {"transform", {12, 0, 0, 12, 72, 700}}, {"width", 30.5}, {"fontName", nullptr}, {"dir", "ltr"}}}},
          {"styles", {{"g", {{"fontFamily", "serif"}, {"ascent", 0.7}}}}}},
         {{"items", nullptr}}}}});
  ASSERT_EQ(request.matches.size(), 1u);
  EXPECT_EQ(request.matches[0].replacement, "");
  EXPECT_EQ(request.matches[0].occurrence, std::nullopt);
  EXPECT_EQ(request.replacementCount, 0u);
  ASSERT_TRUE(request.textItems.has_value());
  ASSERT_EQ(request.textItems->size(), 2u);
  const auto& page = request.textItems->at(0);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].str, "Total");
  EXPECT_EQ(page.items[0].transform, (std::array<double, 6>{12, 0, 0, 12, 72, 700}));
  EXPECT_EQ(page.items[0].width, 30.5);
  EXPECT_EQ(page.items[0].height, 0);
  EXPECT_EQ(page.items[0].fontName, "");
  EXPECT_EQ(page.styles.at("g").fontFamily, "serif");
  EXPECT_TRUE(request.textItems->at(1).items.empty());
}

TEST(RewriteRequest, TheReportDescribesTheRunOrItsFailure) {
  // The facts are counted from the raw lists even though this request would be refused: 3 texts,
  // including 7 and "", and 1 replacement despite the length mismatch. A request that is not an
  // object counts as 0 rather than throwing.
  const RewriteRunFacts facts = rewriteRunFactsOf({{"textsToRedact", {"Total", 7, ""}}, {"replacementTexts", {"A"}}}, 1200);
  EXPECT_EQ(facts.textCount, 3u);
  EXPECT_EQ(facts.replacementCount, 1u);
  EXPECT_EQ(rewriteRunFactsOf("not a request", 5).textCount, 0u);

  // A success report takes its byte count from result.bytes, so 900 zero bytes give outputBytes
  // 900.
  TextRewriteResult result;
  result.bytes.assign(900, 0);
  result.warnings = {"Page 2 has no text."};
  const auto ok = rewriteReportJson({.inputBytes = 1200, .textCount = 3, .replacementCount = 1, .durationMs = 41.6}, result);
  EXPECT_EQ(ok.at("source"), "staging-pdf-worker");
  EXPECT_EQ(ok.at("operation"), "textRewrite");
  EXPECT_EQ(ok.at("status"), "ok");
  EXPECT_EQ(ok.at("inputBytes"), 1200);
  EXPECT_EQ(ok.at("outputBytes"), 900);
  EXPECT_EQ(ok.at("textCount"), 3);
  EXPECT_EQ(ok.at("replacementCount"), 1);
  // The durationMs of 41.6 is reported rounded to 42.
  EXPECT_EQ(ok.at("durationMs"), 42);
  // requestedMode is "next" even though nothing in the facts sets it.
  EXPECT_EQ(ok.at("requestedMode"), "next");
  EXPECT_EQ(ok.at("engineUsed"), "zid-oroz-text-rewrite");
  EXPECT_EQ(ok.at("warnings"), nlohmann::json({"Page 2 has no text."}));
  EXPECT_FALSE(ok.contains("error"));
  // Only the length is compared, so any createdAt in the sample's fixed-width format passes.
  EXPECT_EQ(ok.at("createdAt").get<std::string>().size(), std::string("2026-10-16T09:30:00.123Z").size());

  // The overload that takes a message reports status error with that message and outputBytes 0,
  // while the input bytes and engine name still come from the facts.
  const auto failed = rewriteReportJson(facts, "No valid text to redact provided.");
  EXPECT_EQ(failed.at("status"), "error");
  EXPECT_EQ(failed.at("error"), "No valid text to redact provided.");
  EXPECT_EQ(failed.at("outputBytes"), 0);
  EXPECT_EQ(failed.at("inputBytes"), 1200);
  EXPECT_EQ(failed.at("engineUsed"), "zid-oroz-text-rewrite");
}

}  // namespace
}  // namespace corvex::engine
