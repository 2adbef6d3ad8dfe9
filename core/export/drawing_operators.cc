/*
 * Builds the small pieces of PDF content-stream text that the element drawings join: matrices for
 * cm and Tm, fill and stroke colours, and points. Every number is formatted by pdfNumber.
 */
#include "core/export/drawing_operators.h"

#include <cmath>
#include <numbers>

#include "core/export/page_canvas.h"

namespace corvex::exporting {

Matrix translation(double x, double y) { return {.e = x, .f = y}; }

Matrix rotation(double degrees) {
  const double radians = degrees * std::numbers::pi / 180;
  // Quarter turns exactly, so that upright content stays on whole coordinates.
  const double cosine = std::abs(std::remainder(degrees, 90)) < 1e-12 ? std::round(std::cos(radians)) : std::cos(radians);
  const double sine = std::abs(std::remainder(degrees, 90)) < 1e-12 ? std::round(std::sin(radians)) : std::sin(radians);
  // With y up this turns counter-clockwise; negate degrees for a clockwise turn.
  return {.a = cosine, .b = sine, .c = -sine, .d = cosine};
}

namespace {

std::string numbers(const Matrix& m) {
  return pdfNumber(m.a) + " " + pdfNumber(m.b) + " " + pdfNumber(m.c) + " " + pdfNumber(m.d) + " " + pdfNumber(m.e) + " " + pdfNumber(m.f);
}

}  // namespace

// The cm operator multiplies this matrix into the current transformation, so successive calls
// build on each other in the order they are written.
std::string concatenate(const Matrix& m) { return numbers(m) + " cm"; }

std::string setTextMatrix(const Matrix& m) { return numbers(m) + " Tm"; }

std::string fillColor(const Rgb01& colour) { return pdfNumber(colour.r) + " " + pdfNumber(colour.g) + " " + pdfNumber(colour.b) + " rg"; }

std::string strokeColor(const Rgb01& colour) { return pdfNumber(colour.r) + " " + pdfNumber(colour.g) + " " + pdfNumber(colour.b) + " RG"; }

std::string point(UserPoint p) { return pdfNumber(p.x) + " " + pdfNumber(p.y); }

}  // namespace corvex::exporting
