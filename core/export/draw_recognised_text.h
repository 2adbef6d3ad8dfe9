#pragma once

// The invisible recognised-text layer: each block's text in the standard Helvetica, sized and
// spaced to fill the block, fully transparent, so the page's words can be found, selected and
// copied where the scan shows them.

#include "core/export/page_drawing.h"

namespace corvex::exporting {

// A page whose text the standard font cannot write is left without its layer, with a warning.
void drawRecognisedText(PageDrawing& drawing);

}  // namespace corvex::exporting
