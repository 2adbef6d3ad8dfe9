#pragma once

// The page decorations: a text watermark centred on the page and page numbers near an edge, in the
// page's own coordinates (its media box, before /Rotate). Text WinAnsiEncoding can write is shown
// in the standard Helvetica; any other text (Cyrillic, Greek, CJK, Arabic …) in the font list's
// fonts, chosen character by character as for a text box in the helvetica family and embedded as
// subsets. The per-page functions serve the export and the workflow steps that decorate a
// finished document.

#include <qpdf/QPDFObjectHandle.hh>

#include <qpdf/QPDF.hh>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/embedded_fonts.h"
#include "core/export/page_canvas.h"
#include "core/export/page_drawing.h"

namespace corvex::exporting {

inline constexpr double PAGE_NUMBER_MARGIN = 30;  // points from the page edges

// What a decoration is written in: the document's standard Helvetica, and its embedded fonts for
// text WinAnsi cannot encode.
struct DecorationFonts {
  QPDFObjectHandle helvetica;
  DocumentFonts& fonts;
};

// Draws `settings.text` rotated by −rotation degrees with the middle of its box at the page
// centre. Throws corvex::Error when no font can be loaded for text outside WinAnsi.
void drawWatermarkOnPage(PageCanvas& canvas, const DecorationFonts& fonts, const WatermarkSettings& settings);

// The format with its first "{n}" replaced by `number`, then its first "{total}" by `total`.
std::string pageNumberText(std::string_view format, int number, int total);

// Draws the page number text in grey at its position. Throws corvex::Error as above.
void drawPageNumberOnPage(PageCanvas& canvas, const DecorationFonts& fonts, const PageNumberSettings& settings, int number, int total);

// The export's decorations of one output page: the editor watermark when enabled with text, page
// numbers (position among the output pages, of their count) when enabled. A failing page is
// left undecorated with a warning.
void drawWatermark(PageDrawing& drawing);
void drawPageNumber(PageDrawing& drawing);

// What a workflow step's decoration of a finished document gives back.
struct DecorationRun {
  // Pages left undecorated ("Error applying watermark: …", "Error applying page numbers: …") and
  // font fallbacks taken.
  std::vector<std::string> warnings{};
  // The PDF version the embedded fonts need ("1.6" for OpenType font files), or "".
  std::string minimumPdfVersion{};
};

// The workflow steps' versions, on a finished document: `pages` are 1-based page numbers the
// caller resolved from the step's page list (numbers outside the document are ignored);
// `fontFiles` reads the font list's files for text outside WinAnsi. The watermark does nothing
// when disabled or without text. Page n is numbered (n − 1) + startNumber of the document's page
// count.
DecorationRun applyWatermarkToPdfDoc(QPDF& pdf, const WatermarkSettings& settings, std::span<const int> pages, FontFileReader fontFiles);
DecorationRun applyPageNumbersToPdfDoc(QPDF& pdf, const PageNumberSettings& settings, std::span<const int> pages, FontFileReader fontFiles);

}  // namespace corvex::exporting
