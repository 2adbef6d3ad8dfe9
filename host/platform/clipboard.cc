/*
 * Copies text to the default GDK display's clipboard, failing with corvex::Error when there is no
 * display.
 */
#include "host/platform/clipboard.h"

#include <gtk/gtk.h>

#include "core/util/error.h"

namespace corvex::host {

void writeClipboardText(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) throw Error("No display to copy to.");
  gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
}

}  // namespace corvex::host
