#pragma once

// Text boxes and tables drawn as real text in embedded fonts (embedded_fonts.h).

#include "core/export/embedded_fonts.h"
#include "core/export/page_drawing.h"

namespace corvex::exporting {

// The displayed first baseline of a text box's view below its content top, in screen pixels, for
// text at `pixelSize` in `font`: the view lays lines out at line height 1.2 with the half-leading
// above the ascent, ascent and descent each rounded to whole pixels and the baseline floored to a
// whole pixel, as WebKit and Chromium do (checked against Chromium's layout of these fonts).
double firstBaselineInPixels(const EmbeddedFont& font, double pixelSize);

// The page's text boxes (`annotations`), in list order; each box fails alone.
void drawTextBoxes(PageDrawing& drawing);

// The page's tables: cells filled white and bordered, then their text; each table fails alone.
void drawTables(PageDrawing& drawing);

}  // namespace corvex::exporting
