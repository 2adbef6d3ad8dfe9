#pragma once

// Links (Link annotations with a URI action) and comments (Text annotations), appended to the
// page's /Annots.

#include "core/export/page_drawing.h"

namespace corvex::exporting {

void addLinks(PageDrawing& drawing);
void addComments(PageDrawing& drawing);

}  // namespace corvex::exporting
