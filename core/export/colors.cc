#include "core/export/colors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace corvex::exporting {
namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hexPair(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + 2, value, 16);
  return value;
}

// The shortest text that reads back as the same number, as JavaScript prints it: plain digits
// from 1e-6 up to 1e21, otherwise an exponent without leading zeros ("1e-7", "1e+21").
std::string numberText(double value) {
  if (value == 0) return "0";
  char buffer[400];
  const double magnitude = std::abs(value);
  if (magnitude >= 1e-6 && magnitude < 1e21)
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr);
  std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr);
  const auto exponent = text.find('e') + 2;  // after "e+" or "e-"
  while (exponent + 1 < text.size() && text[exponent] == '0') text.erase(exponent, 1);
  return text;
}

}  // namespace

std::string normalizeHexColor(std::optional<std::string_view> colour, std::string_view fallback) {
  if (!colour) return std::string(fallback);
  auto digits = *colour;
  if (digits.starts_with('#')) digits.remove_prefix(1);
  if (digits.size() != 6 || !std::ranges::all_of(digits, isHexDigit)) return std::string(fallback);
  std::string normalised = "#";
  for (const char c : digits) normalised += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return normalised;
}

Rgb01 hexToRgb01(std::optional<std::string_view> colour, std::string_view fallback) {
  auto hex = normalizeHexColor(colour, fallback);
  if (hex == fallback) hex = normalizeHexColor(hex, "#000000");
  const std::string_view digits = std::string_view(hex).substr(1);
  return {.r = hexPair(digits.substr(0, 2)) / 255.0, .g = hexPair(digits.substr(2, 2)) / 255.0, .b = hexPair(digits.substr(4, 2)) / 255.0};
}

std::optional<std::string> rgbArrayToCssColor(std::span<const double> components) {
  if (components.size() < 3) return std::nullopt;
  return "rgb(" + numberText(components[0]) + ", " + numberText(components[1]) + ", " + numberText(components[2]) + ")";
}

}  // namespace corvex::exporting
