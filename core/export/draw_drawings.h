#pragma once

// Freehand drawings: the stroke as drawn, moved and stretched from its bounding box into the
// record's box exactly as the drawing's view shows it, with round caps and joins.

#include "core/export/page_drawing.h"

namespace corvex::exporting {

void drawDrawings(PageDrawing& drawing);

}  // namespace corvex::exporting
