#pragma once

// The page decorations: a text watermark centred on the page and page numbers near an edge, both
// in the standard Helvetica, in the page's own coordinates (its media box, before /Rotate). The
// per-page functions serve the export and the workflow steps that decorate a finished document.

#include <qpdf/QPDFObjectHandle.hh>

#include <qpdf/QPDF.hh>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/page_canvas.h"
#include "core/export/page_drawing.h"

namespace corvex::exporting {

inline constexpr double PAGE_NUMBER_MARGIN = 30;  // points from the page edges

// Draws `settings.text` rotated by −rotation degrees with the middle of its box at the page
// centre. Throws corvex::Error when the text cannot be written in WinAnsi.
void drawWatermarkOnPage(PageCanvas& canvas, QPDFObjectHandle helvetica, const WatermarkSettings& settings);

// The format with its first "{n}" replaced by `number`, then its first "{total}" by `total`.
std::string pageNumberText(std::string_view format, int number, int total);

// Draws the page number text in grey at its position. Throws corvex::Error as above.
void drawPageNumberOnPage(PageCanvas& canvas, QPDFObjectHandle helvetica, const PageNumberSettings& settings, int number, int total);

// The export's decorations of one output page: the editor watermark when enabled with text, page
// numbers (position among the output pages, of their count) when enabled. A failing page is
// left undecorated with a warning.
void drawWatermark(PageDrawing& drawing);
void drawPageNumber(PageDrawing& drawing);

// The workflow steps' versions, on a finished document: `pages` are 1-based page numbers the
// caller resolved from the step's page list (numbers outside the document are ignored). The
// watermark does nothing when disabled or without text. Page n is numbered (n − 1) +
// startNumber of the document's page count. Returns the warnings of pages left undecorated
// ("Error applying watermark: …", "Error applying page numbers: …").
std::vector<std::string> applyWatermarkToPdfDoc(QPDF& pdf, const WatermarkSettings& settings, std::span<const int> pages);
std::vector<std::string> applyPageNumbersToPdfDoc(QPDF& pdf, const PageNumberSettings& settings, std::span<const int> pages);

}  // namespace corvex::exporting
