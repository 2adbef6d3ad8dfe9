/*
 * Tests buildRedactions, which turns a JSON list of page entries into per-page boxes with a
 * lower-left origin. Each entry has pageNum, pageHeight and rects measured from the page top. The
 * file also tests its refusal of input that is not a list, and countRequestRectangles. Invalid
 * pages, sizes and numbers are dropped silently rather than refused, and surviving entries keep
 * request order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/engine/redaction/redaction_request.h"
#include "core/util/error.h"

namespace corvex::engine::redaction {
namespace {

using nlohmann::json;

// The page, the divided page height and the boxes that one converted entry should yield.
struct ExpectedPage {
  int page;
  double pageHeight;
  std::vector<RedactionBox> boxes;
};

// Takes json values so that cases can pass text, null or non-finite numbers; both rotations are
// fixed at 0.
json rect(json startX, json startY, json w, json h) {
  return {{"startX", startX}, {"startY", startY}, {"w", w}, {"h", h}, {"pageRotation", 0}, {"boxRotation", 0}};
}

TEST(RedactionRequest, ConvertsPageEntriesIntoLowerLeftBoxes) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    json rectangles;
    json pageScale;
    std::vector<ExpectedPage> expected;
  };
  // Worked numbers: y is pageHeight - startY - h, so 792 - 100 - 20 = 672. With scale 2, every
  // input is halved first, 1584 to 792 and 144 to 72, which gives the same box. Without a positive
  // numeric height, y is startY and pageHeight reads 0. Page 3.0 is kept as 3, while 1.5 and "4"
  // are dropped. In the last case, the second page-2 entry uses its own height of 50, so 50 - 3 -
  // 5 = 42.
  const std::vector<Case> cases{
      {"top-down rectangles become lower-left boxes against the page height",
       {{{"pageNum", 1}, {"pageHeight", 792}, {"rects", {rect(72, 100, 200, 20)}}}},
       1,
       {{1, 792, {{72, 672, 200, 20}}}}},
      {"the page scale divides every number",
       {{{"pageNum", 2}, {"pageHeight", 1584}, {"rects", {rect(144, 200, 400, 40)}}}},
       2,
       {{2, 792, {{72, 672, 200, 20}}}}},
      {"a scale that is not a positive finite number counts as 1",
       {{{"pageNum", 1}, {"pageHeight", 100}, {"rects", {rect(10, 10, 20, 30)}}}},
       -3,
       {{1, 100, {{10, 60, 20, 30}}}}},
      {"a scale given as text counts as 1",
       {{{"pageNum", 1}, {"pageHeight", 100}, {"rects", {rect(10, 10, 20, 30)}}}},
       "2",
       {{1, 100, {{10, 60, 20, 30}}}}},
      {"without a usable page height startY is taken as the bottom",
       {{{"pageNum", 1}, {"pageHeight", 0}, {"rects", {rect(5, 40, 10, 10)}}},
        {{"pageNum", 2}, {"pageHeight", "792"}, {"rects", {rect(5, 40, 10, 10)}}},
        {{"pageNum", 3}, {"rects", {rect(5, 40, 10, 10)}}}},
       1,
       {{1, 0, {{5, 40, 10, 10}}}, {2, 0, {{5, 40, 10, 10}}}, {3, 0, {{5, 40, 10, 10}}}}},
      {"pages that are not positive whole numbers are dropped",
       {{{"pageNum", 0}, {"pageHeight", 100}, {"rects", {rect(1, 1, 5, 5)}}},
        {{"pageNum", -2}, {"pageHeight", 100}, {"rects", {rect(1, 1, 5, 5)}}},
        {{"pageNum", 1.5}, {"pageHeight", 100}, {"rects", {rect(1, 1, 5, 5)}}},
        {{"pageNum", "4"}, {"pageHeight", 100}, {"rects", {rect(1, 1, 5, 5)}}},
        {{"pageHeight", 100}, {"rects", {rect(1, 1, 5, 5)}}},
        {{"pageNum", 3.0}, {"pageHeight", 100}, {"rects", {rect(1, 1, 5, 5)}}}},
       1,
       {{3, 100, {{1, 94, 5, 5}}}}},
      {"zero or negative sizes drop the rectangle and then the page",
       {{{"pageNum", 1}, {"pageHeight", 100}, {"rects", {rect(1, 1, 5, 0), rect(1, 1, -5, 5)}}},
        {{"pageNum", 2}, {"pageHeight", 100}, {"rects", {rect(1, 1, 5, 0), rect(2, 3, 4, 5)}}}},
       1,
       {{2, 100, {{2, 92, 4, 5}}}}},
      {"rectangles with numbers that are missing, text or not finite are dropped",
       {{{"pageNum", 1},
         {"pageHeight", 100},
         {"rects",
          {rect(infinity, 1, 5, 5), rect(1, std::nan(""), 5, 5), rect("1", 1, 5, 5), rect(1, 1, nullptr, 5),
           json{{"startX", 1}, {"startY", 1}, {"w", 5}}, json("not a rectangle"), rect(7, 8, 9, 10)}}}},
       1,
       {{1, 100, {{7, 82, 9, 10}}}}},
      {"empty entries and entries that are not records are dropped",
       {{{"pageNum", 1}, {"pageHeight", 100}, {"rects", json::array()}},
        {{"pageNum", 2}, {"pageHeight", 100}},
        {{"pageNum", 3}, {"pageHeight", 100}, {"rects", "none"}},
        json(5),
        json(nullptr)},
       1,
       {}},
      {"repeated pages stay separate entries in request order",
       {{{"pageNum", 2}, {"pageHeight", 100}, {"rects", {rect(1, 1, 5, 5)}}},
        {{"pageNum", 1}, {"pageHeight", 100}, {"rects", {rect(2, 2, 5, 5)}}},
        {{"pageNum", 2}, {"pageHeight", 50}, {"rects", {rect(3, 3, 5, 5), rect(4, 4, 5, 5)}}}},
       1,
       {{2, 100, {{1, 94, 5, 5}}}, {1, 100, {{2, 93, 5, 5}}}, {2, 50, {{3, 42, 5, 5}, {4, 41, 5, 5}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scale is passed as json too, so text and negative values reach the converter.
    const auto redactions = buildRedactions(c.rectangles, c.pageScale);
    // Sizes are asserted before indexing, so a mismatch stops the case instead of reading past the
    // end.
    ASSERT_EQ(redactions.size(), c.expected.size());
    for (size_t k = 0; k < redactions.size(); ++k) {
      EXPECT_EQ(redactions[k].page, c.expected[k].page);
      EXPECT_DOUBLE_EQ(redactions[k].pageHeight, c.expected[k].pageHeight);
      ASSERT_EQ(redactions[k].boxes.size(), c.expected[k].boxes.size());
      for (size_t b = 0; b < redactions[k].boxes.size(); ++b) {
        const auto& got = redactions[k].boxes[b];
        const auto& want = c.expected[k].boxes[b];
        EXPECT_DOUBLE_EQ(got.x, want.x);
        EXPECT_DOUBLE_EQ(got.y, want.y);
        EXPECT_DOUBLE_EQ(got.width, want.width);
        EXPECT_DOUBLE_EQ(got.height, want.height);
      }
    }
  }
}

TEST(RedactionRequest, RefusesRectanglesThatAreNotAListByName) {
  // A null, an object and a string must each throw an Error whose message names rectangles.
  for (const json& rectangles : {json(nullptr), json::object(), json("1:1,1,1,1")}) {
    try {
      buildRedactions(rectangles, 1);
      ADD_FAILURE() << "accepted " << rectangles.dump();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("rectangles"), std::string::npos) << e.what();
    }
  }
}

TEST(RedactionRequest, CountsEveryRectangleAsked) {
  // The expected count is 3: both rects of page 1, including the zero-sized one, and the one on
  // invalid page 0. The text "x" and the bare number 3 add nothing.
  const json rectangles{{{"pageNum", 1}, {"rects", {rect(1, 1, 0, 0), rect(1, 1, 2, 2)}}},
                        {{"pageNum", 0}, {"rects", {rect(1, 1, 2, 2)}}},
                        {{"pageNum", 2}, {"rects", "x"}},
                        json(3)};
  EXPECT_EQ(countRequestRectangles(rectangles), 3u);
  // An object is not refused here; it just counts as 0.
  EXPECT_EQ(countRequestRectangles(json::object()), 0u);
}

}  // namespace
}  // namespace corvex::engine::redaction
