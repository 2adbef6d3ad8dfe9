#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace corvex::host {

// Shows the page's alert, confirm and leave-page prompts as native message boxes. The page waits
// until the box is answered, so a cancelled confirmation stops the page's action.
void useNativeMessageBoxes(WebKitWebView* view, GtkWindow* parent);

}  // namespace corvex::host
