#pragma once

// Text markups: highlights as translucent filled rectangles, strikethroughs and underlines as
// opaque lines through the middle or along the displayed bottom edge of each covered span.

#include "core/export/page_drawing.h"

namespace corvex::exporting {

void drawMarkups(PageDrawing& drawing);

}  // namespace corvex::exporting
