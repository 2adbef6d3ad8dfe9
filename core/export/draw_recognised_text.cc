#include "core/export/draw_recognised_text.h"

#include "core/ocr/text_layer.h"

namespace corvex::exporting {
namespace {

// Where fractions of the displayed page land in the page's user space.
ocr::FractionPlacement placementOf(const PageMapping& mapping) {
  const bool quarterTurned = mapping.rotation == 90 || mapping.rotation == 270;
  // The displayed page in base units: bounds are fractions of it.
  const double baseWidth = (quarterTurned ? mapping.page.height : mapping.page.width) / mapping.scales.kx;
  const double baseHeight = (quarterTurned ? mapping.page.width : mapping.page.height) / mapping.scales.ky;
  const auto origin = displayToUser(mapping, {.x = 0, .y = 0});
  const auto right = displayToUser(mapping, {.x = baseWidth, .y = 0});
  const auto down = displayToUser(mapping, {.x = 0, .y = baseHeight});
  return {.a = right.x - origin.x, .b = right.y - origin.y, .c = down.x - origin.x, .d = down.y - origin.y, .e = origin.x, .f = origin.y};
}

void drawLayer(PageDrawing& drawing, const std::vector<OcrTextBlock>& blocks) {
  const auto placement = placementOf(drawing.mapping);
  // Resources are named only for a page that gets some text.
  if (ocr::textLayerOperators(blocks, placement, "/F", "/GS").empty()) return;
  const auto font = drawing.canvas.fontName(drawing.resources.glyphlessFont());
  drawing.canvas.append(ocr::textLayerOperators(blocks, placement, font, drawing.canvas.opacityName(0, 0)));
}

}  // namespace

void drawRecognisedText(PageDrawing& drawing) {
  const auto& blocks = recordsOf(drawing.request.elements.ocrTextBlocks, drawing.originalPage);
  if (blocks.empty()) return;
  drawAlone(drawing.canvas, drawing.warnings, "Error embedding OCR text on page " + std::to_string(drawing.outputNumber) + ":",
            [&] { drawLayer(drawing, blocks); });
}

}  // namespace corvex::exporting
