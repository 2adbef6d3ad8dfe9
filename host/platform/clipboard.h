#pragma once

// The desktop's clipboard (plain text), the one platform service the editor calls besides the
// native commands: it copies recognised text.

#include <string>

namespace corvex::host {

// Puts `text` (UTF-8) on the clipboard of the default display; it stays there while the program
// runs or until something else is copied. Throws corvex::Error "No display to copy to." without a
// display. Call on the main thread.
void writeClipboardText(const std::string& text);

}  // namespace corvex::host
