#include "core/export/draw_drawings.h"

#include <algorithm>

#include "core/export/drawing_operators.h"

namespace corvex::exporting {
namespace {

constexpr double VIEW_MARGIN = 10;  // base units around the stroke in the drawing's view
constexpr Rgb01 BLACK{};            // for an unreadable colour

struct PathExtent {
  double minX = 0, minY = 0, width = 1, height = 1;
};

PathExtent extentOf(const std::vector<DisplayPoint>& paths) {
  if (paths.empty()) return {};
  const auto [minX, maxX] = std::ranges::minmax(paths, {}, &DisplayPoint::x);
  const auto [minY, maxY] = std::ranges::minmax(paths, {}, &DisplayPoint::y);
  return {.minX = minX.x, .minY = minY.y, .width = std::max(1.0, maxX.x - minX.x), .height = std::max(1.0, maxY.y - minY.y)};
}

// Where the view shows a path point: the view is the stroke's image of (path extent + 20) base
// units stretched to (box + 20) at (box − 10), the path's minimum corner 10 units inside it.
DisplayPoint placeAt(const Drawing& record, const PathExtent& extent, DisplayPoint point) {
  const auto& box = record.box;
  return {
      .x = box.x - VIEW_MARGIN + (point.x - extent.minX + VIEW_MARGIN) * (box.width + 2 * VIEW_MARGIN) / (extent.width + 2 * VIEW_MARGIN),
      .y =
          box.y - VIEW_MARGIN + (point.y - extent.minY + VIEW_MARGIN) * (box.height + 2 * VIEW_MARGIN) / (extent.height + 2 * VIEW_MARGIN)};
}

void drawOne(PageDrawing& drawing, const Drawing& record) {
  if (record.paths.size() < 2) return;
  const auto& scales = drawing.mapping.scales;
  const auto extent = extentOf(record.paths);
  std::string operators = "q\n1 J 1 j\n" + pdfNumber(record.strokeWidth * std::min(scales.kx, scales.ky)) + " w\n" +
                          strokeColor(colorOr(record.color, BLACK)) + "\n";
  for (std::size_t i = 0; i < record.paths.size(); ++i)
    operators += point(displayToUser(drawing.mapping, placeAt(record, extent, record.paths[i]))) + (i == 0 ? " m\n" : " l\n");
  drawing.canvas.append(operators + "S\nQ");
}

}  // namespace

void drawDrawings(PageDrawing& drawing) {
  for (const auto& record : recordsOf(drawing.request.elements.drawings, drawing.originalPage))
    drawAlone(drawing.canvas, drawing.warnings, "Error drawing freehand drawing:", [&] { drawOne(drawing, record); });
}

}  // namespace corvex::exporting
