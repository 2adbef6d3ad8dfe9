#include "core/export/draw_recognised_text.h"

#include <algorithm>

#include "core/export/drawing_operators.h"
#include "core/export/standard_font.h"

namespace corvex::exporting {
namespace {

constexpr double SIZE_SHARE = 0.9;  // font size as a share of the block height

void drawLayer(PageDrawing& drawing, const std::vector<OcrTextBlock>& blocks) {
  const auto& mapping = drawing.mapping;
  const bool quarterTurned = mapping.rotation == 90 || mapping.rotation == 270;
  // The displayed page in base units: bounds are fractions of it.
  const double baseWidth = (quarterTurned ? mapping.page.height : mapping.page.width) / mapping.scales.kx;
  const double baseHeight = (quarterTurned ? mapping.page.width : mapping.page.height) / mapping.scales.ky;
  const int contentRotation = displayAxes(mapping.rotation).contentRotation;
  const auto font = drawing.canvas.fontName(drawing.resources.helvetica());
  std::string operators = "q\n" + drawing.canvas.opacityName(0, 0) + " gs\n0 0 0 rg\nBT\n";
  for (const auto& block : blocks) {
    const auto bytes = encodeWinAnsi(block.text);
    if (bytes.empty()) continue;
    const auto& [nx, ny, nw, nh] = block.bounds;
    const DisplayRect rect{.x = nx * baseWidth, .y = ny * baseHeight, .width = nw * baseWidth, .height = nh * baseHeight};
    // Extents along the text and across it, in points.
    const double length = rect.width * mapping.scales.kx;
    const double height = rect.height * mapping.scales.ky;
    const double size = std::max(1.0, SIZE_SHARE * height);
    const double natural = helveticaWidth(bytes, size);
    const double spacing = bytes.size() > 1 && natural < length ? (length - natural) / static_cast<double>(bytes.size() - 1) : 0;
    // The block's displayed bottom-left corner, where its upright baseline starts.
    const auto origin = displayToUser(mapping, {.x = rect.x, .y = rect.y + rect.height});
    auto placement = rotation(contentRotation);
    placement.e = origin.x;
    placement.f = origin.y;
    operators += font + " " + pdfNumber(size) + " Tf\n" + pdfNumber(spacing) + " Tc\n" + setTextMatrix(placement) + "\n" +
                 hexOperand(bytes) + " Tj\n";
  }
  drawing.canvas.append(operators + "ET\nQ");
}

}  // namespace

void drawRecognisedText(PageDrawing& drawing) {
  const auto& blocks = recordsOf(drawing.request.elements.ocrTextBlocks, drawing.originalPage);
  if (blocks.empty()) return;
  drawAlone(drawing.canvas, drawing.warnings, "Error embedding OCR text on page " + std::to_string(drawing.outputNumber) + ":",
            [&] { drawLayer(drawing, blocks); });
}

}  // namespace corvex::exporting
