#pragma once

#include <webkit/webkit.h>

#include "core/content_store/store_pack.h"
#include "host/core_calls.h"

namespace corvex::host {

inline constexpr const char* CONTENT_SCHEME = "corvex";
inline constexpr const char* CONTENT_ORIGIN = "corvex://app";
inline constexpr const char* START_DOCUMENT = "corvex://app/index.html";

// Serves the content store on corvex://app/ to every web-view of the context, and answers
// POST /api/core/<op> through the core calls: the body is read off the main thread, the call runs
// on the service's pool and the reply is finished on the main thread. The scheme is registered as
// secure and CORS-enabled so module scripts and module workers load from it.
void registerContentScheme(WebKitWebContext* context, const content_store::StorePack& store, CoreCalls& calls);

// True for addresses of the editor's own origin.
bool isContentOrigin(const char* uri);

}  // namespace corvex::host
