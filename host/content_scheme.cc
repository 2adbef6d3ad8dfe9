#include "host/content_scheme.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/content_store/content_store.h"

namespace corvex::host {
namespace {

struct SchemeState {
  const content_store::StorePack* store;
  std::string policy;
};

GBytes* toBytes(std::vector<uint8_t> body) {
  auto owned = std::make_unique<std::vector<uint8_t>>(std::move(body));
  const void* data = owned->data();
  const size_t size = owned->size();
  return g_bytes_new_with_free_func(
      data, size, [](gpointer p) { std::unique_ptr<std::vector<uint8_t>>(static_cast<std::vector<uint8_t>*>(p)); }, owned.release());
}

void finishWithError(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(g_quark_from_static_string("corvex-content"), 404, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serveRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  if (!isContentOrigin(webkit_uri_scheme_request_get_uri(request))) {
    return finishWithError(request, std::string("asset not found: ") + webkit_uri_scheme_request_get_uri(request));
  }
  content_store::ContentResponse content;
  try {
    content = content_store::serveContent(*state->store, webkit_uri_scheme_request_get_path(request), state->policy);
  } catch (const std::exception& e) {
    return finishWithError(request, e.what());
  }
  const auto size = static_cast<gint64>(content.body.size());
  GBytes* bytes = toBytes(std::move(content.body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, content.mediaType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!content.contentSecurityPolicy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", content.contentSecurityPolicy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool isContentOrigin(const char* uri) {
  const std::string prefix = std::string(CONTENT_ORIGIN) + "/";
  return uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void registerContentScheme(WebKitWebContext* context, const content_store::StorePack& store) {
  auto state = std::make_unique<SchemeState>(SchemeState{&store, content_store::configuredContentSecurityPolicy()});
  webkit_web_context_register_uri_scheme(context, CONTENT_SCHEME, serveRequest, state.release(),
                                         [](gpointer p) { std::unique_ptr<SchemeState>(static_cast<SchemeState*>(p)); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, CONTENT_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, CONTENT_SCHEME);
}

}  // namespace corvex::host
