// The conversions' lenient page-range rule: what is selected, and that a selection of nothing
// falls back to every page instead of refusing.

#include "core/convert/images/page_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvex::convert {
namespace {

struct RangeCase {
  std::string name;
  std::string text;
  std::vector<std::size_t> pages;  // 1-based, for reading
};

TEST(LenientPageRange, SelectsPagesAscendingAndFallsBackToEveryPage) {
  const std::vector<RangeCase> cases{
      {"empty text is every page", "", {1, 2, 3, 4, 5}},
      {"all in any letter case", " ALL ", {1, 2, 3, 4, 5}},
      {"one page", "2", {2}},
      {"a range", "1-2", {1, 2}},
      {"a reversed range selects nothing, so every page", "3-1", {1, 2, 3, 4, 5}},
      {"duplicates removed and sorted", "2,2,1", {1, 2}},
      {"a range reaching past the end is clipped", "4-99", {4, 5}},
      {"a range from page 0 is clipped", "0-99", {1, 2, 3, 4, 5}},
      {"a page after the last alone is every page", "99", {1, 2, 3, 4, 5}},
      {"nonsense is every page", "first pages", {1, 2, 3, 4, 5}},
      {"unreadable parts are passed over", "x, 5 , 2 - 3, -1", {2, 3, 5}},
  };
  for (const RangeCase& c : cases) {
    std::vector<std::size_t> oneBased;
    for (std::size_t index : lenientPageIndexes(c.text, 5)) oneBased.push_back(index + 1);
    EXPECT_EQ(oneBased, c.pages) << c.name;
  }
}

TEST(LenientPageRange, ADocumentWithoutPagesSelectsNothing) { EXPECT_TRUE(lenientPageIndexes("1-3", 0).empty()); }

}  // namespace
}  // namespace corvex::convert
