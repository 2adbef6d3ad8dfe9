// The layer's character codes and where the shown page's fractions land in user space.

#include "core/ocr/text_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvex::ocr {
namespace {

// Each expected string is big-endian UTF-16: one two-byte code unit per BMP character, a surrogate
// pair for the astral one, and the replacement code unit for input that is not valid UTF-8; the
// encoded surrogate gives three replacement units, one for each of its bytes.
TEST(GlyphlessCodes, AreTheTextsUtf16CodeUnitsBigEndian) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string codes;
  };
  const std::vector<Case> cases{
      {"ASCII", "Ab", std::string("\0A\0b", 4)},
      {"accented Latin", "é", std::string("\0\xE9", 2)},
      {"Cyrillic", "Я", "\x04\x2F"},
      {"Chinese", "中", "\x4E\x2D"},
      {"astral character as a surrogate pair", "𝄞", "\xD8\x34\xDD\x1E"},
      {"invalid byte as the replacement character", "a\xFF", std::string("\0a\xFF\xFD", 4)},
      {"encoded surrogate as the replacement character", "\xED\xA0\x80", "\xFF\xFD\xFF\xFD\xFF\xFD"},
      {"empty", "", ""},
  };
  for (const auto& [name, utf8, codes] : cases) EXPECT_EQ(glyphlessCodes(utf8), codes) << name;
}

TEST(PlacementOfShownPage, MapsTheShownCornersToTheBoxTurnedByTheRotation) {
  // Box: lower-left (10, 20), 600 × 800. Corners of the shown page: top left, top right, bottom left.
  struct Point {
    double x, y;
  };
  struct Case {
    int rotation;
    Point topLeft, topRight, bottomLeft;
  };
  // For rotation 0 the shown top left is the box's upper-left corner, (10, 20 + 800) = (10, 820),
  // since user-space y grows upward; each further quarter turn moves it to the next corner
  // counterclockwise.
  const std::vector<Case> cases{
      {0, {10, 820}, {610, 820}, {10, 20}},
      {90, {10, 20}, {10, 820}, {610, 20}},
      {180, {610, 20}, {10, 20}, {610, 820}},
      {270, {610, 820}, {610, 20}, {10, 820}},
  };
  for (const auto& c : cases) {
    // p is an affine map a b c d e f from fractions of the shown page, origin top left, to user
    // space; three corners not on one line fix all six numbers.
    const auto p = placementOfShownPage(10, 20, 600, 800, c.rotation);
    const auto at = [&](double fx, double fy) { return Point{p.a * fx + p.c * fy + p.e, p.b * fx + p.d * fy + p.f}; };
    for (const auto& [fraction, expected] :
         std::vector<std::pair<Point, Point>>{{{0, 0}, c.topLeft}, {{1, 0}, c.topRight}, {{0, 1}, c.bottomLeft}}) {
      const auto got = at(fraction.x, fraction.y);
      EXPECT_DOUBLE_EQ(got.x, expected.x) << c.rotation << " at " << fraction.x << "," << fraction.y;
      EXPECT_DOUBLE_EQ(got.y, expected.y) << c.rotation << " at " << fraction.x << "," << fraction.y;
    }
  }
}

TEST(TextLayerOperators, AreEmptyWhenNothingHasTextAndAPlace) {
  // In order: no blocks, a block with empty text, a block of zero height, and a block whose words
  // have empty text or zero width.
  const std::vector<std::vector<TextBlock>> cases{
      {},
      {{.text = "", .bounds = {0.1, 0.1, 0.5, 0.1}}},
      {{.text = "flat line", .bounds = {0.1, 0.1, 0.5, 0}}},
      {{.text = "a b",
        .bounds = {0.1, 0.1, 0.5, 0.1},
        .words = {{.text = "", .bounds = {0.1, 0.1, 0.2, 0.1}}, {.text = "b", .bounds = {0.4, 0.1, 0, 0.1}}}}},
  };
  // Each case must give an empty operator string.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(textLayerOperators(cases[i], {}, "/F1", "/GS1"), "") << "case " << i;
}

}  // namespace
}  // namespace corvex::ocr
