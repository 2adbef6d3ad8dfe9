#pragma once

#include <webkit/webkit.h>

#include "host/native_commands.h"

namespace corvex::host {

// The name of the bridge object the editor finds on its global object in desktop mode.
inline constexpr const char* BRIDGE_OBJECT = "__CORVEXPDF_BRIDGE__";

// Injects the bridge object into the editor's pages before any page script runs, and answers its
// calls with the native commands. Only pages of the editor's own origin get the bridge, and
// messages from any other page are refused.
void installBridge(WebKitWebView* view, CommandEnvironment& environment);

}  // namespace corvex::host
