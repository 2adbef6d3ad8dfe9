#pragma once

// Content-stream operator text shared by the element drawings: transformation matrices, colours
// and points.

#include <string>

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
// "a b c d e f Tm"
std::string setTextMatrix(const Matrix& matrix);
std::string fillColor(const Rgb01& colour);    // "r g b rg"
std::string strokeColor(const Rgb01& colour);  // "r g b RG"
std::string point(UserPoint p);                // "x y"

}  // namespace corvex::exporting
