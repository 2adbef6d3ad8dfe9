/*
 * Guesses Word formatting from PDF font names and annotation colours: the family a run is written
 * in, whether it is bold or italic, and the named highlight colour closest to a colour string.
 * Colours are read either as "rgb(r, g, b)", the form the annotation reader writes, or as six
 * hexadecimal digits. They are then sorted into names by fixed thresholds.
 */
#include "core/convert/docx/docx_styles.h"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "core/util/ascii_text.h"

namespace corvex::convert::docx {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Reads a whole number 0..999 at `at`, skipping spaces before it.
std::optional<int> readComponent(std::string_view text, size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
  const size_t start = at;
  int value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 3) value = value * 10 + (text[at++] - '0');
  if (at == start) return std::nullopt;
  while (at < text.size() && text[at] == ' ') ++at;
  return value;
}

std::optional<Rgb> parseRgbFunction(std::string_view text) {
  // No space is allowed inside "rgb(" itself; spaces are skipped only around each number.
  if (!text.starts_with("rgb(")) return std::nullopt;
  size_t at = 4;
  std::array<int, 3> parts{};
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto value = readComponent(text, at);
    if (!value) return std::nullopt;
    parts[i] = *value;
    // The first two numbers must be followed by a comma and the last by a closing parenthesis, and
    // the check below allows nothing after it.
    const char expected = i + 1 < parts.size() ? ',' : ')';
    if (at >= text.size() || text[at] != expected) return std::nullopt;
    ++at;
  }
  if (at != text.size()) return std::nullopt;
  return Rgb{parts[0], parts[1], parts[2]};
}

std::optional<Rgb> parseHexColor(std::string_view text) {
  // The leading # is optional, so "FFFF00" and "#ffff00" both give 255, 255, 0.
  if (text.starts_with("#")) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::array<int, 3> parts{};
  for (size_t i = 0; i < parts.size(); ++i) {
    int value = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i * 2 + k])));
      if (c >= '0' && c <= '9') {
        value = value * 16 + (c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value = value * 16 + (c - 'a' + 10);
      } else {
        return std::nullopt;
      }
    }
    parts[i] = value;
  }
  return Rgb{parts[0], parts[1], parts[2]};
}

}  // namespace

std::string_view withoutSubsetPrefix(std::string_view fontName) {
  // The last plus sign is used, so a name with several keeps only what follows the final one.
  const size_t plus = fontName.rfind('+');
  return plus == std::string_view::npos ? fontName : fontName.substr(plus + 1);
}

std::string fontFamilyFor(std::string_view fontName) {
  if (fontName.empty() || fontName == "unknown") return DEFAULT_FONT;
  const std::string_view name = withoutSubsetPrefix(fontName);
  // Exact names whose family is not simply the part before the dash.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> KNOWN{{
      {"TimesNewRomanPSMT", "Times New Roman"},
      {"TimesNewRomanPS-BoldMT", "Times New Roman"},
      {"TimesNewRomanPS-ItalicMT", "Times New Roman"},
      {"TimesNewRomanPS-BoldItalicMT", "Times New Roman"},
      {"ArialMT", "Arial"},
      {"Arial-BoldMT", "Arial"},
      {"Helvetica", "Helvetica"},
  }};
  for (const auto& [known, family] : KNOWN)
    if (name == known) return std::string(family);
  // Otherwise the family is the part before the first dash, so "Calibri-Bold" gives "Calibri"; a
  // name with no dash is kept whole.
  const std::string_view beforeDash = util::trimAsciiSpace(name.substr(0, name.find('-')));
  if (!beforeDash.empty()) return std::string(beforeDash);
  // Reached when the name starts with a dash or is empty after its prefix; "ABCDEF+" gives
  // DEFAULT_FONT.
  return name.empty() ? std::string(DEFAULT_FONT) : std::string(name);
}

FontWeightStyle weightAndStyleOf(std::string_view fontName) {
  // The subset prefix is six random capitals and would make "BD" or "IT" out of nothing.
  const std::string name = util::asciiLowerCase(withoutSubsetPrefix(fontName));
  auto has = [&name](std::string_view part) { return name.find(part) != std::string::npos; };
  // These are substring tests, so "Arial-BoldItalicMT" is both bold and italic.
  return {.bold = has("bold") || has("bd") || has("demi"), .italic = has("italic") || has("it") || has("oblique")};
}

std::string highlightNameFor(std::string_view color) {
  std::optional<Rgb> rgb = parseRgbFunction(color);
  if (!rgb) rgb = parseHexColor(color);
  if (!rgb) return "yellow";
  const auto [r, g, b] = *rgb;
  // The tests run in order and the first match wins: (255, 180, 0) fails yellow and red, then
  // matches darkYellow; (200, 200, 200) falls through to lightGray, since 200 is not above 200.
  if (r > 200 && g > 200 && b < 100) return "yellow";
  if (r > 200 && g < 100 && b < 100) return "red";
  if (r < 100 && g > 200 && b < 100) return "green";
  if (r < 100 && g < 100 && b > 200) return "blue";
  if (r > 200 && g > 150 && b < 100) return "darkYellow";
  if (r > 200 && g > 100 && b > 200) return "magenta";
  if (r < 100 && g > 150 && b > 200) return "cyan";
  if (r > 150 && g > 150 && b > 150) return "lightGray";
  if (r < 100 && g < 100 && b < 100) return "darkGray";
  return "yellow";
}

}  // namespace corvex::convert::docx
