#include "core/export/draw_recognised_text.h"

#include "core/ocr/text_layer.h"

namespace corvex::exporting {
namespace {

// Recognition sees the page as the document shows it, turned by its own /Rotate but not by the
// user's turn in the editor, so that the blocks stay right when the user turns the page later: the
// fractions are placed with the page's own rotation, as recognition outside the editor places them.
ocr::FractionPlacement placementOf(const PageDrawing& drawing) {
  const auto& mapping = drawing.mapping;
  const auto user = drawing.request.pageRotations.find(drawing.originalPage);
  const int userRotation = user == drawing.request.pageRotations.end() ? 0 : user->second;
  const int ownRotation = ((mapping.rotation - userRotation) % 360 + 360) % 360 / 90 * 90;
  return ocr::placementOfShownPage(mapping.page.x0, mapping.page.y0, mapping.page.width, mapping.page.height, ownRotation);
}

void drawLayer(PageDrawing& drawing, const std::vector<OcrTextBlock>& blocks) {
  const auto placement = placementOf(drawing);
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
