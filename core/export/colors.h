#pragma once

// The one colour reader of the export: every element kind reads its colour text through
// `readColor`, so a colour that works for one kind works for all of them.
//
// The rule (case-insensitive; blanks around the colour and between the parts of rgb() ignored):
// - "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", and six hex digits without "#" ("ff0000");
// - "rgb(r, g, b)" and "rgba(r, g, b, a)": components 0..255 or percentages, alpha 0..1 or a
//   percentage, separated by commas or blanks (alpha also after "/"); either name takes three or
//   four components. Values out of range are clamped;
// - the 148 CSS colour names ("red", "orange", "grey", "rebeccapurple", …);
// - "transparent": black with alpha 0.
// Anything else is unreadable, and each kind draws its fallback colour instead (element_records.h
// and core/export/README.md list them). Alpha is 1 when the text writes none.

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

// How the colour was written; highlights take their default opacity from it.
enum class ColorNotation { Hex, Function, Name };

struct Color {
  Rgb01 rgb{};
  double alpha = 1;
  bool alphaWritten = false;  // rgba()'s fourth component, #rgba, #rrggbbaa, "transparent"
  ColorNotation notation = ColorNotation::Hex;
};

// The colour a text names, or nullopt when it names none.
std::optional<Color> readColor(std::string_view text);

// The colour an element draws: readColor's, except that "transparent" names no colour either (a
// colour nobody would see: the kind shows its fallback instead).
std::optional<Color> colorToDraw(std::string_view text);

// The red, green and blue of colorToDraw, or `fallback`. Alpha is not applied.
Rgb01 colorOr(std::string_view text, const Rgb01& fallback);

// A fraction clamped into 0..1 (NaN counts as 0): colour components, alphas, and the comment
// colours that travel as three numbers.
double clampFraction(double value);

// "rgb(r, g, b)" from the first three numbers, written as JavaScript writes numbers (1, 0.5);
// nullopt for fewer than three.
std::optional<std::string> rgbArrayToCssColor(std::span<const double> components);

}  // namespace corvex::exporting
