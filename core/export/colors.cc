/*
 * Turns colour text into a Color, and three numbers back into CSS text. readColor trims and
 * lower-cases the text once, then tries readHex, readFunction and readName in that order and keeps
 * the first that reads. The helpers in the unnamed namespace rely on that lower-casing and do no
 * case folding of their own. colorToDraw and colorOr narrow readColor's result for drawing, and
 * rgbArrayToCssColor writes its numbers through numberText.
 */
#include "core/export/colors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/util/ascii_text.h"

namespace corvex::exporting {
namespace {

struct NamedColor {
  std::string_view name;
  uint32_t rgb;  // 0xRRGGBB
};

// The CSS colour keywords, in alphabetical order.
constexpr std::array<NamedColor, 148> NAMED_COLORS{{
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};
// A keyword added out of alphabetical order fails the build here instead of making lower_bound
// miss names.
static_assert(std::ranges::is_sorted(NAMED_COLORS, {}, &NamedColor::name), "names are looked up by binary search");

Rgb01 rgbOf(uint32_t packed) {
  return {.r = ((packed >> 16) & 0xFF) / 255.0, .g = ((packed >> 8) & 0xFF) / 255.0, .b = (packed & 0xFF) / 255.0};
}

// Only lower-case letters count as digits ('A' gives -1), so readHex depends on readColor having
// lower-cased the text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", or six digits without "#" (lower case).
std::optional<Color> readHex(std::string_view text) {
  // The '#' is dropped before the digit check, so a second '#' fails below. An empty rest passes
  // all_of but is then refused by the length check.
  const bool hash = text.starts_with('#');
  if (hash) text.remove_prefix(1);
  if (!std::ranges::all_of(text, [](char c) { return hexValue(c) >= 0; })) return std::nullopt;
  // Without '#' only six digits are accepted, so "fff" reads as nothing here and falls through to
  // the function and name readers.
  if (!(text.size() == 6 || (hash && (text.size() == 3 || text.size() == 4 || text.size() == 8)))) return std::nullopt;
  const bool shortForm = text.size() <= 4;
  // Short forms repeat each digit, so d*17 equals d*16+d: '8' gives 136 and 'f' gives 255. Long
  // forms read digit pairs, so '80' gives 8*16+0 = 128.
  const auto channel = [&](std::size_t i) {
    return shortForm ? hexValue(text[i]) * 17 : hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1]);
  };
  Color colour{.rgb = {.r = channel(0) / 255.0, .g = channel(1) / 255.0, .b = channel(2) / 255.0}, .notation = ColorNotation::Hex};
  // Only the four- and eight-digit forms carry alpha: "#f008" gives 8*17/255 ≈ 0.533 and marks it
  // written. The others keep Color's default alpha of 1.
  if (text.size() == 4 || text.size() == 8) {
    colour.alpha = channel(3) / 255.0;
    colour.alphaWritten = true;
  }
  return colour;
}

struct Component {
  double value = 0;
  bool percentage = false;
};

// The components of "rgb(…)" / "rgba(…)": numbers (each optionally a percentage) separated by
// commas or blanks, the alpha also by "/".
std::optional<std::vector<Component>> functionComponents(std::string_view inside) {
  std::vector<Component> components;
  const char* at = inside.data();
  const char* end = inside.data() + inside.size();
  // Starts true so the first number needs nothing before it. Any run of blanks, commas and
  // slashes, mixed or repeated, counts as one separation.
  bool separated = true;
  while (at < end) {
    if (util::isAsciiSpace(*at) || *at == ',' || *at == '/') {
      separated = true;
      ++at;
      continue;
    }
    // Two numbers need a separator between them: "12-3" reads 12 and then fails here on "-3", as
    // does "50%2" after the percent sign.
    if (!separated) return std::nullopt;
    Component component;
    const auto [next, error] = std::from_chars(at, end, component.value);
    // from_chars reads "inf" and "nan" as doubles, and the finiteness check refuses them. A
    // leading '+' is already refused by from_chars itself.
    if (error != std::errc() || !std::isfinite(component.value)) return std::nullopt;
    at = next;
    if (at < end && *at == '%') {
      component.percentage = true;
      ++at;
    }
    components.push_back(component);
    separated = false;
  }
  return components;
}

std::optional<Color> readFunction(std::string_view text) {
  for (const std::string_view prefix : {"rgba(", "rgb("}) {
    if (!text.starts_with(prefix) || !text.ends_with(')')) continue;
    const auto components = functionComponents(text.substr(prefix.size(), text.size() - prefix.size() - 1));
    // Once a prefix and the closing ')' match, a bad inside ends the search with nullopt. An empty
    // inside gives zero components and is refused here.
    if (!components || components->size() < 3 || components->size() > 4) return std::nullopt;
    // Percentages are divided by 100 and plain numbers by 255, then clamped: "rgb(300, 50%, -5)"
    // gives r = 1, g = 0.5, b = 0.
    const auto channel = [&](std::size_t i) {
      const auto& c = (*components)[i];
      return clampFraction(c.percentage ? c.value / 100 : c.value / 255);
    };
    Color colour{.rgb = {.r = channel(0), .g = channel(1), .b = channel(2)}, .notation = ColorNotation::Function};
    if (components->size() == 4) {
      const auto& a = (*components)[3];
      // A plain alpha is taken as the fraction itself, not divided by 255: "0.25" and "25%" both
      // give 0.25, while "128" clamps to 1.
      colour.alpha = clampFraction(a.percentage ? a.value / 100 : a.value);
      colour.alphaWritten = true;
    }
    return colour;
  }
  return std::nullopt;
}

std::optional<Color> readName(std::string_view name) {
  // Checked before the table, which does not list it: black from Rgb01's zero defaults, alpha 0
  // written, and the Name notation that colorToDraw tests.
  if (name == "transparent") return Color{.alpha = 0, .alphaWritten = true, .notation = ColorNotation::Name};
  // lower_bound finds the first name not less than the text, and only an exact match counts, so a
  // prefix such as "blu" reads as nothing.
  const auto found = std::ranges::lower_bound(NAMED_COLORS, name, {}, &NamedColor::name);
  if (found == NAMED_COLORS.end() || found->name != name) return std::nullopt;
  return Color{.rgb = rgbOf(found->rgb), .notation = ColorNotation::Name};
}

// The shortest text that reads back as the same number, as JavaScript prints it: plain digits
// from 1e-6 up to 1e21, otherwise an exponent without leading zeros ("1e-7", "1e+21").
std::string numberText(double value) {
  if (value == 0) return "0";
  char buffer[400];
  const double magnitude = std::abs(value);
  // Without a precision, to_chars writes the shortest digits that read back as the same double.
  if (magnitude >= 1e-6 && magnitude < 1e21)
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr);
  std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr);
  // to_chars pads a scientific exponent to at least two digits ("1e-07"). The loop drops leading
  // zeros after the sign but keeps the last digit, giving "1e-7", and leaves "1e+21" as it is.
  const auto exponent = text.find('e') + 2;  // after "e+" or "e-"
  while (exponent + 1 < text.size() && text[exponent] == '0') text.erase(exponent, 1);
  return text;
}

}  // namespace

// std::clamp would pass NaN through unchanged, so NaN is mapped to 0 first.
double clampFraction(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

std::optional<Color> readColor(std::string_view text) {
  const auto lower = util::asciiLowerCase(util::trimAsciiSpace(text));
  if (lower.empty()) return std::nullopt;
  // Hex is tried first, so a six-letter word made only of the letters a–f would read as a hex
  // colour before any name is looked up.
  if (auto hex = readHex(lower)) return hex;
  if (auto function = readFunction(lower)) return function;
  return readName(lower);
}

std::optional<Color> colorToDraw(std::string_view text) {
  auto colour = readColor(text);
  // Only "transparent" is a name with alpha 0, so only it is refused here. "#0000" or
  // "rgba(0,0,0,0)" still return a colour.
  if (colour && colour->notation == ColorNotation::Name && colour->alpha == 0) return std::nullopt;
  return colour;
}

Rgb01 colorOr(std::string_view text, const Rgb01& fallback) {
  const auto colour = colorToDraw(text);
  return colour ? colour->rgb : fallback;
}

// Components past the third are ignored and the numbers are written unclamped: {1, 0.5, 0, 0.3}
// gives "rgb(1, 0.5, 0)".
std::optional<std::string> rgbArrayToCssColor(std::span<const double> components) {
  if (components.size() < 3) return std::nullopt;
  return "rgb(" + numberText(components[0]) + ", " + numberText(components[1]) + ", " + numberText(components[2]) + ")";
}

}  // namespace corvex::exporting
