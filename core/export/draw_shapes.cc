/*
 * Draws each of the page's shape records as a path on the canvas, each inside its own q/Q and
 * through drawAlone, so one failing shape leaves the others drawn. Lines and arrows map their two
 * end points from display to user space one by one. Rectangles and circles map their box and are
 * inset by the stroke width. Colours fall back through colorOr, and the stroke width scales with
 * the smaller of the page's two scales.
 */
#include "core/export/draw_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/export/drawing_operators.h"

namespace corvex::exporting {
namespace {

constexpr Rgb01 DEFAULT_BORDER_COLOUR{.r = 0x34 / 255.0, .g = 0x98 / 255.0, .b = 0xdb / 255.0};  // "#3498db"
constexpr double ARROWHEAD_LENGTH = 10;                                                          // base units
constexpr double ARROWHEAD_ANGLE = 30;          // degrees either side of the line's reverse direction
constexpr double BEZIER_CIRCLE = 0.5522847498;  // control distance of a quarter circle of radius 1

// Builds a closed ellipse path from four cubic Bézier quarters: from the leftmost point to the
// top, the right, the bottom and back to the left. Each control point lies 0.5523·rx or 0.5523·ry
// from its end point along the tangent there.
std::string ellipse(UserPoint centre, double rx, double ry) {
  const double ox = rx * BEZIER_CIRCLE;
  const double oy = ry * BEZIER_CIRCLE;
  const double x = centre.x;
  const double y = centre.y;
  const auto at = [](double px, double py) { return pdfNumber(px) + " " + pdfNumber(py); };
  return at(x - rx, y) + " m\n" + at(x - rx, y + oy) + " " + at(x - ox, y + ry) + " " + at(x, y + ry) + " c\n" + at(x + ox, y + ry) + " " +
         at(x + rx, y + oy) + " " + at(x + rx, y) + " c\n" + at(x + rx, y - oy) + " " + at(x + ox, y - ry) + " " + at(x, y - ry) + " c\n" +
         at(x - ox, y - ry) + " " + at(x - rx, y - oy) + " " + at(x - rx, y) + " c\n";
}

void drawShape(PageDrawing& drawing, const Shape& shape) {
  // An unreadable border colour draws the default blue; an unreadable fill, the border's colour.
  const auto border = colorOr(shape.borderColor, DEFAULT_BORDER_COLOUR);
  const auto fill = colorOr(shape.fillColor, border);
  const auto& scales = drawing.mapping.scales;
  const double scale = std::min(scales.kx, scales.ky);
  // A strokeWidth of 2 with scales 0.75 and 0.8 gives a 1.5-wide stroke. The same scale sizes the
  // arrowheads.
  const double stroke = shape.strokeWidth * scale;
  std::string operators = "q\n" + strokeColor(border) + "\n" + fillColor(fill) + "\n" + pdfNumber(stroke) + " w\n";

  if (shape.type == ShapeType::Line || shape.type == ShapeType::Arrow) {
    const auto start = displayToUser(drawing.mapping, shape.start);
    const auto end = displayToUser(drawing.mapping, shape.end);
    operators += point(start) + " m " + point(end) + " l S\n";
    if (shape.type == ShapeType::Arrow) {
      // The head's two barbs run back from the end point at the line's direction turned 30° either
      // way. For a left-to-right line the direction is 0, so the tips sit at end.x − L·cos30°,
      // with y offset by L·sin30° below and above the end.
      const double direction = std::atan2(end.y - start.y, end.x - start.x);
      const double length = ARROWHEAD_LENGTH * scale;
      for (const double side : {-1.0, 1.0}) {
        const double angle = direction + side * ARROWHEAD_ANGLE * std::numbers::pi / 180;
        const UserPoint tip{.x = end.x - length * std::cos(angle), .y = end.y - length * std::sin(angle)};
        operators += point(end) + " m " + point(tip) + " l S\n";
      }
    }
    drawing.canvas.append(operators + "Q");
    return;
  }

  // With neither border nor fill, nothing is appended, so the opening q in operators is dropped
  // with it.
  if (!shape.hasBorder && !shape.hasFill) return;
  const auto box = displayRectToUser(drawing.mapping, shape.box);
  // The stroke stays inside the box, as the view's border does.
  const double allowance = shape.hasBorder ? stroke : 0;
  // The stroke is centred on the path, so insetting by half the stroke keeps its outer edge on the
  // box. A 100-wide box with a 2-wide border gets a path from 1 in, 98 wide.
  if (shape.type == ShapeType::Rectangle) {
    operators += pdfNumber(box.x + allowance / 2) + " " + pdfNumber(box.y + allowance / 2) + " " + pdfNumber(box.width - allowance) + " " +
                 pdfNumber(box.height - allowance) + " re\n";
  } else {
    operators +=
        ellipse({.x = box.x + box.width / 2, .y = box.y + box.height / 2}, (box.width - allowance) / 2, (box.height - allowance) / 2);
  }
  // B fills and then strokes the same path, f only fills and S only strokes.
  operators += shape.hasFill && shape.hasBorder ? "B\n" : shape.hasFill ? "f\n" : "S\n";
  drawing.canvas.append(operators + "Q");
}

}  // namespace

void drawShapes(PageDrawing& drawing) {
  for (const auto& shape : recordsOf(drawing.request.elements.shapes, drawing.originalPage))
    drawAlone(drawing.canvas, drawing.warnings, "Error drawing shape:", [&] { drawShape(drawing, shape); });
}

}  // namespace corvex::exporting
