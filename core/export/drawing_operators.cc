#include "core/export/drawing_operators.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/export/page_canvas.h"

namespace corvex::exporting {

Matrix translation(double x, double y) { return {.e = x, .f = y}; }

Matrix rotation(double degrees) {
  const double radians = degrees * std::numbers::pi / 180;
  // Quarter turns exactly, so that upright content stays on whole coordinates.
  const double cosine = std::abs(std::remainder(degrees, 90)) < 1e-12 ? std::round(std::cos(radians)) : std::cos(radians);
  const double sine = std::abs(std::remainder(degrees, 90)) < 1e-12 ? std::round(std::sin(radians)) : std::sin(radians);
  return {.a = cosine, .b = sine, .c = -sine, .d = cosine};
}

std::string concatenate(const Matrix& m) {
  return pdfNumber(m.a) + " " + pdfNumber(m.b) + " " + pdfNumber(m.c) + " " + pdfNumber(m.d) + " " + pdfNumber(m.e) + " " + pdfNumber(m.f) +
         " cm";
}

std::string fillColor(const Rgb01& colour) { return pdfNumber(colour.r) + " " + pdfNumber(colour.g) + " " + pdfNumber(colour.b) + " rg"; }

std::string strokeColor(const Rgb01& colour) { return pdfNumber(colour.r) + " " + pdfNumber(colour.g) + " " + pdfNumber(colour.b) + " RG"; }

std::string point(UserPoint p) { return pdfNumber(p.x) + " " + pdfNumber(p.y); }

std::optional<CssColor> parseCssColor(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.starts_with("rgb")) {
    std::vector<double> numbers;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
      if ((*at >= '0' && *at <= '9') || *at == '.' || *at == '-') {
        double value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc()) return std::nullopt;
        numbers.push_back(value);
        at = next;
      } else {
        ++at;
      }
    }
    if (numbers.size() < 3) return std::nullopt;
    CssColor colour{.rgb = {.r = std::trunc(numbers[0]) / 255, .g = std::trunc(numbers[1]) / 255, .b = std::trunc(numbers[2]) / 255}};
    if (numbers.size() >= 4) colour.alpha = numbers[3];
    return colour;
  }
  if (normalizeHexColor(text, "") == "") return std::nullopt;
  if (!text.starts_with('#')) return std::nullopt;
  return CssColor{.rgb = hexToRgb01(text)};
}

}  // namespace corvex::exporting
