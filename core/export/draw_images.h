#pragma once

// Signatures (PNG) and pictures (PNG or JPEG) as image XObjects in their display boxes.

#include "core/export/page_drawing.h"

namespace corvex::exporting {

void drawSignatures(PageDrawing& drawing);
// A picture that is neither (a GIF, damaged bytes) is skipped with a warning.
void drawPictures(PageDrawing& drawing);

}  // namespace corvex::exporting
