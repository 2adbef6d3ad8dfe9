/*
 * Turns each of the page's markup records into content-stream operators on the page canvas. Each
 * record goes through drawAlone, so a failing one is reported under "Error drawing markup:" and
 * the rest still draw. A highlight sets an opacity graphics state and fills one rectangle per
 * covered span. An underline or strikethrough strokes one line per span. Both kinds are wrapped in
 * q/Q, so their colour, width and opacity end with the markup.
 */
#include "core/export/draw_markups.h"

#include <algorithm>
#include <optional>

#include "core/export/drawing_operators.h"

namespace corvex::exporting {
namespace {

constexpr double DEFAULT_HIGHLIGHT_OPACITY = 0.4;
constexpr Rgb01 FALLBACK_YELLOW{.r = 1, .g = 1, .b = 0};
constexpr double LINE_THICKNESS = 2;  // base units

// A highlight's opacity: the alpha its colour writes; else 0.4 for rgb() (the editor's highlight
// colours are rgba() at 0.4) and 1 for hex colours and names.
double highlightOpacity(const Color& colour) {
  if (colour.alphaWritten) return colour.alpha;
  return colour.notation == ColorNotation::Function ? DEFAULT_HIGHLIGHT_OPACITY : 1;
}

void drawMarkup(PageDrawing& drawing, const Markup& markup) {
  // An unreadable colour, or "transparent", draws yellow (at 0.4 for a highlight).
  const auto read = colorToDraw(markup.color);
  const Rgb01 colour = read ? read->rgb : FALLBACK_YELLOW;
  auto& canvas = drawing.canvas;
  if (markup.type == MarkupType::Highlight) {
    const double opacity = read ? highlightOpacity(*read) : DEFAULT_HIGHLIGHT_OPACITY;
    // The same value is given for stroke and fill opacity, and the rectangles are only filled; all
    // of a markup's rectangles share one graphics state.
    std::string operators = "q\n" + canvas.opacityName(opacity, opacity) + " gs\n" + fillColor(colour) + "\n";
    for (const auto& rect : markup.rects) {
      const auto box = displayRectToUser(drawing.mapping, rect);
      operators += pdfNumber(box.x) + " " + pdfNumber(box.y) + " " + pdfNumber(box.width) + " " + pdfNumber(box.height) + " re f\n";
    }
    canvas.append(operators + "Q");
    return;
  }
  const auto& scales = drawing.mapping.scales;
  // The width is 2 base units times the smaller of the two display-to-user scales, so scales of
  // 0.75 and 0.8 give a 1.5-wide line on both axes.
  std::string operators = "q\n" + pdfNumber(LINE_THICKNESS * std::min(scales.kx, scales.ky)) + " w\n" + strokeColor(colour) + "\n";
  for (const auto& rect : markup.rects) {
    // Display y grows downward, so a span at y 100 with height 20 gets its strikethrough at 110
    // and its underline at 120, its displayed bottom edge.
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
