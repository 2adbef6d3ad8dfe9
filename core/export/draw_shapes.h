#pragma once

// Shapes: rectangles and ellipses stroked inside their box (as the views show them), lines, and
// arrows with two heads at their end.

#include "core/export/page_drawing.h"

namespace corvex::exporting {

void drawShapes(PageDrawing& drawing);

}  // namespace corvex::exporting
