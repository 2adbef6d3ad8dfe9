/*
 * Maps a request path to an entry of a store pack and builds the response. The path is trimmed,
 * percent-decoded and given a leading slash, looked up with HTML fallbacks, decompressed and typed
 * by name and content. It carries the Content-Security-Policy only when its type is text/html. The
 * policy text is assembled here from fixed directives plus the configured service origins.
 */
#include "core/content_store/content_store.h"

#include <array>
#include <optional>

#include "core/content_store/media_type.h"
#include "core/util/build_config.h"
#include "core/util/error.h"
#include "core/util/hex.h"

namespace corvex::content_store {
namespace {

std::optional<StoreEntry> findWithFallbacks(const StorePack& store, const std::string& path) {
  // The order matters: exact path, then as a page, then as a folder index, then the root index.
  // For example, "/settings" tries "/settings", "/settings.html", "/settings/index.html" and
  // "/index.html".
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    if (auto entry = store.find(candidate)) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::string contentSecurityPolicy(std::string_view productionOrigin, std::string_view stagingOrigin) {
  std::string connect = "'self'";
  for (const auto origin : {productionOrigin, stagingOrigin}) {
    if (!origin.empty()) connect.append(" ").append(origin);
  }
  return "default-src 'self' data: blob:; "
         "script-src 'self' 'unsafe-inline' blob:; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; "
         "font-src 'self' data:; "
         "connect-src " +
         connect +
         "; "
         "worker-src 'self' blob:; "
         "object-src 'none'; "
         "base-uri 'self'; "
         "frame-src 'none'";
}

std::string configuredContentSecurityPolicy() {
  return contentSecurityPolicy(build::WEB_SERVICE_ORIGIN, build::WEB_SERVICE_STAGING_ORIGIN);
}

std::string percentDecode(std::string_view text) { return util::decodeHexEscapes(text, '%'); }

ContentResponse serveContent(const StorePack& store, std::string_view requestPath, std::string_view policy) {
  // The slash is trimmed before decoding, so an encoded "%2F" at the end survives; "/docs/"
  // becomes "/docs".
  if (!requestPath.empty() && requestPath.back() == '/') requestPath.remove_suffix(1);
  std::string path = percentDecode(requestPath);
  // A bare "/" is empty after the trim and is served as "/index.html".
  if (path.empty()) path = "/index.html";
  // Store paths begin with '/', so "docs" is looked up as "/docs".
  if (path.front() != '/') path.insert(path.begin(), '/');

  const auto entry = findWithFallbacks(store, path);
  if (!entry) throw Error("asset not found: " + path);

  // path is the candidate that matched, so a fallback page is typed by its own name, not by the
  // requested one.
  ContentResponse response{.path = std::string(entry->path), .body = decompressEntry(*entry), .mediaType = {}, .contentSecurityPolicy = {}};
  response.mediaType = mediaTypeFor(response.path, response.body);
  // This is an exact comparison against the string byExtension returns for ".html" names.
  if (response.mediaType == "text/html") response.contentSecurityPolicy = policy;
  return response;
}

}  // namespace corvex::content_store
