#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/content_store/store_pack.h"

namespace corvex::content_store {

// What the host answers for one request of the editor's own origin.
struct ContentResponse {
  std::string path;  // the store path that was served, after the fallbacks
  std::vector<uint8_t> body;
  std::string mediaType;
  std::string contentSecurityPolicy;  // empty unless the response is an HTML document
};

// The policy every served HTML document carries. The two origins are the maker's web services
// (https); an empty origin is left out.
std::string contentSecurityPolicy(std::string_view productionOrigin, std::string_view stagingOrigin);

// The policy with the origins fixed at build time.
std::string configuredContentSecurityPolicy();

// Percent-decodes a request path; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

// Removes one trailing "/" and percent-decodes the requested path, then looks it up, trying the
// path, the path + ".html", the path + "/index.html", and "/index.html". Throws corvex::Error
// "asset not found: " + path when none exists.
ContentResponse serveContent(const StorePack& store, std::string_view requestPath, std::string_view policy);

}  // namespace corvex::content_store
