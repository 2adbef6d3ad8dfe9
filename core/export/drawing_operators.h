#pragma once

// Content-stream operator text shared by the element drawings: transformation matrices, colours
// and the editor's CSS colour texts.

#include <optional>
#include <string>
#include <string_view>

#include "core/export/colors.h"
#include "core/export/page_geometry.h"

namespace corvex::exporting {

// A PDF transformation matrix [a b c d e f]: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

Matrix translation(double x, double y);
// Counter-clockwise by `degrees`.
Matrix rotation(double degrees);

// "a b c d e f cm"
std::string concatenate(const Matrix& matrix);
std::string fillColor(const Rgb01& colour);    // "r g b rg"
std::string strokeColor(const Rgb01& colour);  // "r g b RG"
std::string point(UserPoint p);                // "x y"

// A colour as the editor writes it: "rgb(r, g, b)" / "rgba(r, g, b, a)" (components ÷ 255, the
// fourth number as alpha) or "#rrggbb". nullopt for anything else.
struct CssColor {
  Rgb01 rgb{};
  std::optional<double> alpha{};
};
std::optional<CssColor> parseCssColor(std::string_view text);

}  // namespace corvex::exporting
