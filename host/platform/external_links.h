#pragma once

#include <webkit/webkit.h>

namespace corvex::host {

// A link that would open a new window (target "_blank") to an http, https, mailto or tel address
// opens with the system's default handler; the window stays on the editor and no second window
// is ever created.
void openExternalLinksWithSystem(WebKitWebView* view);

// True for the addresses handed to the system handler.
bool isExternalLinkAddress(const char* uri);

}  // namespace corvex::host
