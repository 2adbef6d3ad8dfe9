#include "core/export/draw_markups.h"

#include <algorithm>

#include "core/export/drawing_operators.h"

namespace corvex::exporting {
namespace {

constexpr double DEFAULT_HIGHLIGHT_OPACITY = 0.4;
constexpr double LINE_THICKNESS = 2;  // base units

void drawMarkup(PageDrawing& drawing, const Markup& markup) {
  const auto parsed = parseCssColor(markup.color);
  const Rgb01 colour = parsed ? parsed->rgb : Rgb01{.r = 1, .g = 1, .b = 0};
  auto& canvas = drawing.canvas;
  if (markup.type == MarkupType::Highlight) {
    const bool hex = parsed && markup.color.find('#') != std::string::npos;
    const double opacity = !parsed ? DEFAULT_HIGHLIGHT_OPACITY : hex ? 1 : parsed->alpha.value_or(DEFAULT_HIGHLIGHT_OPACITY);
    std::string operators = "q\n" + canvas.opacityName(opacity, opacity) + " gs\n" + fillColor(colour) + "\n";
    for (const auto& rect : markup.rects) {
      const auto box = displayRectToUser(drawing.mapping, rect);
      operators += pdfNumber(box.x) + " " + pdfNumber(box.y) + " " + pdfNumber(box.width) + " " + pdfNumber(box.height) + " re f\n";
    }
    canvas.append(operators + "Q");
    return;
  }
  const auto& scales = drawing.mapping.scales;
  std::string operators = "q\n" + pdfNumber(LINE_THICKNESS * std::min(scales.kx, scales.ky)) + " w\n" + strokeColor(colour) + "\n";
  for (const auto& rect : markup.rects) {
    const double y = markup.type == MarkupType::Strikethrough ? rect.y + rect.height / 2 : rect.y + rect.height;
    const auto from = displayToUser(drawing.mapping, {.x = rect.x, .y = y});
    const auto to = displayToUser(drawing.mapping, {.x = rect.x + rect.width, .y = y});
    operators += point(from) + " m " + point(to) + " l S\n";
  }
  canvas.append(operators + "Q");
}

}  // namespace

void drawMarkups(PageDrawing& drawing) {
  for (const auto& markup : recordsOf(drawing.request.elements.highlights, drawing.originalPage))
    drawAlone(drawing.canvas, drawing.warnings, "Error drawing markup:", [&] { drawMarkup(drawing, markup); });
}

}  // namespace corvex::exporting
