#include "core/export/export_request.h"

#include <gtest/gtest.h>

#include "core/util/error.h"

namespace corvex::exporting {
namespace {

TEST(ExportRequest, ReadsTheEditorsStateKeyedByOriginalPage) {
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

  const auto minimal = exportRequestFromJson({{"pageOrder", {1}}, {"storedMetadata", nullptr}, {"pageRotations", nullptr}});
  EXPECT_FALSE(minimal.storedMetadata);
  EXPECT_TRUE(minimal.pageRotations.empty());
  EXPECT_EQ(exportRequestFromJson({{"pageOrder", {1}}, {"storedMetadata", {{"keywords", "one text"}}}}).storedMetadata->keywords,
            (std::vector<std::string>{"one text"}));
}

TEST(ExportRequest, RefusesMisshapenFieldsWithTheReason) {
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
  };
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
