/*
 * Checks how colour text is read into 0–1 components, an alpha, whether the alpha was written and
 * which notation it used, and how the helpers built on that reading behave. readColor drives a
 * table of hex, named and rgb()/rgba() inputs, including unreadable ones. colorOr and colorToDraw
 * then treat unreadable and transparent text as no colour. clampFraction bounds a component to
 * 0–1, and rgbArrayToCssColor turns a number array back into rgb() text.
 */
#include "core/export/colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvex::exporting {
namespace {

// One row of the table. A hex row gives only its text and rgb, because the defaults are alpha 1,
// no alpha written and Hex notation.
struct ReadCase {
  const char* name;
  std::string text;
  std::optional<std::array<int, 3>> rgb;  // ×255; nullopt: unreadable
  double alpha = 1;
  bool alphaWritten = false;
  ColorNotation notation = ColorNotation::Hex;
};

TEST(ReadColor, ReadsEveryNotationTheEditorAndItsUsersWrite) {
  const ReadCase cases[] = {
      {"six digits without #", "ff0000", {{255, 0, 0}}},
      {"six digits, upper case", "#3498DB", {{0x34, 0x98, 0xdb}}},
      {"short form", "#F00", {{255, 0, 0}}},
      {"short form with alpha", "#00f8", {{0, 0, 255}}, 0x88 / 255.0, true},
      {"eight digits", "#0000ff66", {{0, 0, 255}}, 0x66 / 255.0, true},
      {"blanks around", "  #00ff00\t", {{0, 255, 0}}},
      {"name", "red", {{255, 0, 0}}, 1, false, ColorNotation::Name},
      {"name in capitals", "Orange", {{255, 165, 0}}, 1, false, ColorNotation::Name},
      {"grey and gray", "grey", {{128, 128, 128}}, 1, false, ColorNotation::Name},
      {"extended name", "rebeccapurple", {{0x66, 0x33, 0x99}}, 1, false, ColorNotation::Name},
      {"rgb()", "rgb(255, 0, 0)", {{255, 0, 0}}, 1, false, ColorNotation::Function},
      {"rgba() without blanks", "rgba(0,0,255,0.4)", {{0, 0, 255}}, 0.4, true, ColorNotation::Function},
      {"decimal components", "RGB( 10.5 , 20 , 30 )", {{10, 20, 30}}, 1, false, ColorNotation::Function},
      {"percentages", "rgb(100%, 50%, 0%)", {{255, 127, 0}}, 1, false, ColorNotation::Function},
      {"blank separated with slash alpha", "rgb(0 128 0 / 50%)", {{0, 128, 0}}, 0.5, true, ColorNotation::Function},
      {"out of range clamped", "rgba(300, -20, 0, 2)", {{255, 0, 0}}, 1, true, ColorNotation::Function},
      {"transparent", "transparent", {{0, 0, 0}}, 0, true, ColorNotation::Name},
      {"garbage", "not a colour", std::nullopt},
      {"empty", "", std::nullopt},
      {"only blanks", "   ", std::nullopt},
      {"three digits need #", "f00", std::nullopt},
      {"bad hex digit", "#12345g", std::nullopt},
      {"doubled #", "##123456", std::nullopt},
      {"five digits", "#12345", std::nullopt},
      {"two components", "rgb(1, 2)", std::nullopt},
      {"five components", "rgba(1, 2, 3, 4, 5)", std::nullopt},
      {"words inside rgb()", "rgb(red, 0, 0)", std::nullopt},
      {"unclosed rgb(", "rgb(1, 2, 3", std::nullopt},
      {"unknown name", "reddish", std::nullopt},
  };
  // An unreadable row stops after the has_value check; a readable row is compared component by
  // component after scaling back to 0–255.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto colour = readColor(c.text);
    // ASSERT leaves the whole test on a mismatch, so *c.rgb below is only read when the table and
    // readColor both have a colour.
    ASSERT_EQ(colour.has_value(), c.rgb.has_value());
    if (!colour) continue;
    // Fractional components keep their fraction; the table rounds them down.
    EXPECT_EQ(static_cast<int>(std::floor(colour->rgb.r * 255 + 1e-9)), (*c.rgb)[0]);
    EXPECT_EQ(static_cast<int>(std::floor(colour->rgb.g * 255 + 1e-9)), (*c.rgb)[1]);
    EXPECT_EQ(static_cast<int>(std::floor(colour->rgb.b * 255 + 1e-9)), (*c.rgb)[2]);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so "#00f8" must give 0x88 / 255 and
    // "rgb(0 128 0 / 50%)" must give 0.5.
    EXPECT_DOUBLE_EQ(colour->alpha, c.alpha);
    EXPECT_EQ(colour->alphaWritten, c.alphaWritten);
    EXPECT_EQ(colour->notation, c.notation);
  }
}

// colorOr gives the fallback both when the text reads as nothing and when it reads as transparent,
// whatever its case and surrounding blanks.
TEST(ReadColor, UnreadableAndTransparentColoursGiveTheFallback) {
  const Rgb01 fallback{.r = 0.2, .g = 0.4, .b = 0.6};
  for (const char* text : {"", "bogus", "transparent", " TRANSPARENT "}) {
    const auto colour = colorOr(text, fallback);
    EXPECT_EQ(colour.r, 0.2) << text;
    EXPECT_EQ(colour.g, 0.4) << text;
    EXPECT_EQ(colour.b, 0.6) << text;
  }
  // colorToDraw gives no colour at all for transparent, so the caller draws nothing rather than
  // drawing a fallback.
  EXPECT_FALSE(colorToDraw("transparent").has_value());
  // A colour with alpha 0 written out is still a colour: the kinds that draw opaque ignore alpha.
  EXPECT_EQ(colorOr("rgba(255, 0, 0, 0)", fallback).r, 1);
  // A named colour goes through the same path as other readable text: lime gives a full green
  // component.
  EXPECT_EQ(colorOr("lime", fallback).g, 1);
}

TEST(ReadColor, ClampFractionKeepsComponentsInsideZeroToOne) {
  EXPECT_EQ(clampFraction(-0.5), 0);
  EXPECT_EQ(clampFraction(0.25), 0.25);
  EXPECT_EQ(clampFraction(7), 1);
  // NaN compares false with both bounds and still comes out as 0, not NaN.
  EXPECT_EQ(clampFraction(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Only the first three numbers are used, so a fourth is dropped and fewer than three give nullopt.
// Numbers are written in their shortest form: 1e-7 and 1e+21 in exponent form, 1e6 as 1000000 and
// -0.0 as 0.
TEST(Colors, RgbArrayToCssColorWritesNumbersAsTheEditorDoes) {
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{1, 1, 0}), "rgb(1, 1, 0)");
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{255, 127.5, 0.25, 9}), "rgb(255, 127.5, 0.25)");
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{-1, 1e-7, 1e6}), "rgb(-1, 1e-7, 1000000)");
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{1e21, -0.0, 0.1}), "rgb(1e+21, 0, 0.1)");
  EXPECT_EQ(rgbArrayToCssColor(std::vector<double>{1, 2}), std::nullopt);
}

}  // namespace
}  // namespace corvex::exporting
