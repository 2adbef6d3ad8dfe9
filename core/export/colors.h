#pragma once

// The colour helpers of the export: editor colours (text) to the fractions PDF operators take.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvex::exporting {

struct Rgb01 {
  double r = 0;
  double g = 0;
  double b = 0;
};

// "#" + six hex digits in lower case when `colour` is exactly six hex digits with an optional
// leading "#"; anything else (absent, "transparent", the three-digit short form) gives `fallback`
// as it is.
std::string normalizeHexColor(std::optional<std::string_view> colour, std::string_view fallback = "#000000");

// The normalised colour (with its fallback) as red, green, blue fractions; black when not even
// the fallback is a hex colour.
Rgb01 hexToRgb01(std::optional<std::string_view> colour, std::string_view fallback = "#000000");

// "rgb(r, g, b)" from the first three numbers, written as JavaScript writes numbers (1, 0.5);
// nullopt for fewer than three.
std::optional<std::string> rgbArrayToCssColor(std::span<const double> components);

}  // namespace corvex::exporting
