#include "core/export/colors.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvex::exporting {
namespace {

TEST(Colors, NormalizeHexColorKeepsOnlySixHexDigits) {
  const std::vector<std::tuple<std::optional<std::string_view>, std::string, std::string>> cases{
      {"#3498db", "#000000", "#3498db"}, {"3498DB", "#000000", "#3498db"},      {"#AbCdEf", "#000000", "#abcdef"},
      {"#fff", "#111111", "#111111"},    {"transparent", "#222222", "#222222"}, {"TRANSPARENT", "#222222", "#222222"},
      {"#12345g", "#333333", "#333333"}, {"##123456", "#444444", "#444444"},    {" #123456", "#555555", "#555555"},
      {"", "#666666", "#666666"},        {std::nullopt, "#3498db", "#3498db"},  {"rgb(1, 2, 3)", "#000000", "#000000"},
  };
  for (const auto& [colour, fallback, expected] : cases)
    EXPECT_EQ(normalizeHexColor(colour, fallback), expected) << colour.value_or("(none)");
  EXPECT_EQ(normalizeHexColor("nope"), "#000000");
}

TEST(Colors, HexToRgb01GivesFractionsOfTheNormalisedColour) {
  const auto orange = hexToRgb01("FF8000");
  EXPECT_DOUBLE_EQ(orange.r, 1);
  EXPECT_DOUBLE_EQ(orange.g, 128 / 255.0);
  EXPECT_DOUBLE_EQ(orange.b, 0);
  const auto fallback = hexToRgb01("#abc", "#3498db");
  EXPECT_DOUBLE_EQ(fallback.r, 0x34 / 255.0);
  EXPECT_DOUBLE_EQ(fallback.g, 0x98 / 255.0);
  EXPECT_DOUBLE_EQ(fallback.b, 0xdb / 255.0);
  const auto broken = hexToRgb01(std::nullopt, "not a colour");
  EXPECT_EQ(broken.r + broken.g + broken.b, 0);
}

TEST(Colors, RgbArrayToCssColorWritesNumbersAsTheEditorDoes) {
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{1, 1, 0}), "rgb(1, 1, 0)");
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{255, 127.5, 0.25, 9}), "rgb(255, 127.5, 0.25)");
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{-1, 1e-7, 1e6}), "rgb(-1, 1e-7, 1000000)");
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{1e21, -0.0, 0.1}), "rgb(1e+21, 0, 0.1)");
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{1, 2}), std::nullopt);
}

}  // namespace
}  // namespace corvex::exporting
