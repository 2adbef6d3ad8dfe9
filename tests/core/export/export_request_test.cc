/*
 * Tests exportRequestFromJson, which turns the editor's JSON state into an ExportRequest. Accepted
 * input is normalized: page-keyed maps use original page numbers written as string keys, rotations
 * are reduced, empty keywords are dropped, and box text overrides are applied. Malformed input is
 * refused by throwing Error, and each message begins "Invalid export request: " and names the
 * offending field.
 */
#include "core/export/export_request.h"

#include <gtest/gtest.h>

#include "core/util/error.h"

namespace corvex::exporting {
namespace {

TEST(ExportRequest, ReadsTheEditorsStateKeyedByOriginalPage) {
  // Rotation 450 is reduced to 90, but −90 is kept as −90. An empty author stays "", a null
  // subject is accepted, and the empty keyword is dropped.
  const auto request = exportRequestFromJson(nlohmann::json::parse(R"({
    "pageOrder": [3, 1, 4],
    "pageRotations": {"1": 90, "3": -90, "4": 450},
    "blankPageSizes": {"4": {"width": 595.276, "height": 841.89}},
    "storedMetadata": {"title": "Report", "author": "", "subject": null, "keywords": ["a", "", "b"]},
    "flatten": false
  })"));
  EXPECT_EQ(request.pageOrder, (std::vector<int>{3, 1, 4}));
  EXPECT_EQ(request.pageRotations, (std::map<int, int>{{1, 90}, {3, -90}, {4, 90}}));
  EXPECT_DOUBLE_EQ(request.blankPageSizes.at(4).height, 841.89);
  ASSERT_TRUE(request.storedMetadata);
  EXPECT_EQ(request.storedMetadata->title, "Report");
  EXPECT_EQ(request.storedMetadata->author, "");
  EXPECT_EQ(request.storedMetadata->keywords, (std::vector<std::string>{"a", "b"}));

  // Null storedMetadata and pageRotations read as absent and empty. A single keyword string
  // becomes a one-element list.
  const auto minimal = exportRequestFromJson({{"pageOrder", {1}}, {"storedMetadata", nullptr}, {"pageRotations", nullptr}});
  EXPECT_FALSE(minimal.storedMetadata);
  EXPECT_TRUE(minimal.pageRotations.empty());
  EXPECT_EQ(exportRequestFromJson({{"pageOrder", {1}}, {"storedMetadata", {{"keywords", "one text"}}}}).storedMetadata->keywords,
            (std::vector<std::string>{"one text"}));
}

TEST(ExportRequest, ReadsEditRecordsInOrderAndOverridesTextBoxTexts) {
  // Occurrence given as the string "2" is read as 2. A null replacement reads as "". The third
  // record has neither replacement nor occurrence.
  const auto request = exportRequestFromJson(nlohmann::json::parse(R"({
    "pageOrder": [1],
    "editRecords": [{"text": "Total", "replacement": "", "occurrence": "2", "target": {"page": 1, "itemIndex": 4}},
                    {"text": "jane@example.com", "replacement": null, "occurrence": 3}, {"text": "every"}],
    "editTextItems": {"1": {"items": [{"str": "Total", "transform": [12, 0, 0, 12, 72, 700], "width": 30, "height": 12,
                                       "fontName": "g_d0_f1"}], "styles": {"g_d0_f1": {"fontFamily": "sans-serif"}}}},
    "elements": {"annotations": {"1": [{"id": "kept", "text": "Call 555-123-4567"},
                                       {"id": "cut", "text": "Mail jane@example.com", "visualLines": {"lines": ["Mail jane@example.com"],
                                                                                                      "lineHeight": 19}}]}},
    "annotationTextOverrides": {"cut": "Mail ", "gone": "x"}
  })"));
  ASSERT_EQ(request.editRecords.size(), 3u);
  EXPECT_EQ(request.editRecords[0].occurrence, 2);
  ASSERT_TRUE(request.editRecords[0].target);
  EXPECT_EQ(request.editRecords[0].target->itemIndex, 4u);
  EXPECT_EQ(request.editRecords[1].replacement, "");
  EXPECT_EQ(request.editRecords[1].occurrence, 3);
  EXPECT_FALSE(request.editRecords[2].occurrence) << "no occurrence changes every one";
  EXPECT_EQ(request.editTextItems.at(1).items.at(0).str, "Total");
  EXPECT_EQ(request.editTextItems.at(1).styles.at("g_d0_f1").fontFamily, "sans-serif");
  // The override for "cut" replaces its text and drops its measured lines. "gone" names no box and
  // is accepted without error, and "kept" is unchanged.
  const auto& boxes = request.elements.annotations.at(1);
  EXPECT_EQ(boxes[0].text, "Call 555-123-4567");
  EXPECT_EQ(boxes[1].text, "Mail ");
  EXPECT_FALSE(boxes[1].visualLines) << "the measured lines belong to the old text";
}

TEST(ExportRequest, RefusesMisshapenFieldsWithTheReason) {
  // Pairs of input and exact message. pageOrder refuses "2" as a string even though occurrence
  // accepted "2" above. Blank page sides must be above 0 and at most 14400 points, and list
  // positions appear in the messages as [0] or [1].
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({})", "Invalid export request: pageOrder must be a list of page numbers."},
      {R"({"pageOrder": []})", "Invalid export request: pageOrder is empty."},
      {R"({"pageOrder": [1, 0]})", "Invalid export request: pageOrder holds something that is not a page number: 0."},
      {R"({"pageOrder": [2, 1, 2]})", "Invalid export request: pageOrder names page 2 twice."},
      {R"({"pageOrder": [1, "2"]})", "Invalid export request: pageOrder holds something that is not a page number: \"2\"."},
      {R"({"pageOrder": [1], "pageRotations": {"first": 90}})",
       "Invalid export request: pageRotations has a key that is not a page number: \"first\"."},
      {R"({"pageOrder": [1], "pageRotations": {"1": "90"}})",
       "Invalid export request: pageRotations[1] must be a whole number of degrees."},
      {R"({"pageOrder": [1], "blankPageSizes": {"2": {"width": 0, "height": 10}}})",
       "Invalid export request: blankPageSizes[2] must be {width, height} in points, each above 0 and at most 14400."},
      {R"({"pageOrder": [1], "storedMetadata": {"keywords": [1]}})",
       "Invalid export request: storedMetadata.keywords must be a list of texts."},
      {R"({"pageOrder": [1], "compressionLevel": 3})", "Invalid export request: compressionLevel must be text."},
      {R"({"pageOrder": [1], "uneditedSource": "yes"})", "Invalid export request: uneditedSource must be true or false."},
      {R"([1, 2])", "Invalid export request: the request must be an object."},
      {R"({"pageOrder": [1], "editRecords": {"text": "a"}})", "Invalid export request: editRecords must be a list."},
      {R"({"pageOrder": [1], "editRecords": [{"text": ""}]})", "Invalid export request: editRecords[0].text must be non-empty text."},
      {R"({"pageOrder": [1], "editRecords": [{"text": "a"}, {"text": "b", "occurrence": 0}]})",
       "Invalid export request: editRecords[1].occurrence must be a whole number from 1."},
      {R"({"pageOrder": [1], "editRecords": [{"text": "a", "target": {"page": 0, "itemIndex": 2}}]})",
       "Invalid export request: editRecords[0].target.page must be a page number from 1."},
      {R"({"pageOrder": [1], "editTextItems": {"1": {"items": [{"str": 5}]}}})",
       "Invalid export request: editTextItems[1].items[0].str must be text."},
      {R"({"pageOrder": [1], "annotationTextOverrides": {"box": null}})",
       "Invalid export request: annotationTextOverrides[box] must be text."},
  };
  // ADD_FAILURE does not stop the loop, so every case is reported in one run.
  for (const auto& [json, message] : cases) {
    try {
      exportRequestFromJson(nlohmann::json::parse(json));
      ADD_FAILURE() << "accepted " << json;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), message) << json;
    }
  }
}

}  // namespace
}  // namespace corvex::exporting
