/*
 * Answers every request on the corvex scheme. Addresses outside the editor origin fail, POSTs
 * under /api/core/ go to the core calls, and any other path is looked up in the content store.
 * Both the body read and the store lookup run through runInBackground, whose second callback
 * finishes the request. The request is referenced before the work starts and released after it is
 * finished. The scheme registration owns SchemeState and deletes it through its destroy callback.
 */
#include "host/content_scheme.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/util/error.h"

#include "core/content_store/content_store.h"
#include "host/platform/background.h"

namespace corvex::host {
namespace {

// The rest of the path is the operation name: /api/core/render calls "render".
constexpr std::string_view CORE_PREFIX = "/api/core/";

struct SchemeState {
  const content_store::StorePack* store;
  // Read once at registration and handed to every content store lookup.
  std::string policy;
  CoreCalls* calls;
};

GBytes* toBytes(std::vector<uint8_t> body) {
  // The vector moves to the heap so the GBytes can point at its data without a copy; the free
  // callback deletes the vector with the last reference.
  auto owned = std::make_unique<std::vector<uint8_t>>(std::move(body));
  const void* data = owned->data();
  const size_t size = owned->size();
  return g_bytes_new_with_free_func(
      data, size, [](gpointer p) { std::unique_ptr<std::vector<uint8_t>>(static_cast<std::vector<uint8_t>*>(p)); }, owned.release());
}

void finishWithError(WebKitURISchemeRequest* request, const std::string& message) {
  // Every failure, whether an unknown asset or a foreign address, is reported with code 404.
  GError* error = g_error_new_literal(g_quark_from_static_string("corvex-content"), 404, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finishWithBytes(WebKitURISchemeRequest* request, std::vector<uint8_t> body, const char* mediaType, int status,
                     const std::string& policy) {
  const auto size = static_cast<gint64>(body.size());
  GBytes* bytes = toBytes(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mediaType);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page's fetch() sees only these headers, not the content type set on the response above.
  soup_message_headers_append(headers, "Content-Type", mediaType);
  // An empty policy, as service replies pass, adds no header.
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finishWithReply(WebKitURISchemeRequest* request, service::Reply reply) {
  const std::string mediaType(service::ENVELOPE_MEDIA_TYPE);
  finishWithBytes(request, std::move(reply.body), mediaType.c_str(), reply.status, "");
}

// Reads a request body whole; fails with the service's sentence when it exceeds the limit.
std::vector<uint8_t> readBody(GInputStream* stream, size_t limit) {
  std::vector<uint8_t> body;
  // A request without a body reads as empty.
  if (stream == nullptr) return body;
  uint8_t chunk[1 << 16];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (n < 0) {
      const std::string message = error->message;
      g_error_free(error);
      throw Error("The request body could not be read: " + message);
    }
    if (n == 0) return body;
    // Checked before appending, so the body never holds more than the limit; with a limit of 100
    // bytes, a first chunk of 101 already fails.
    if (body.size() + static_cast<size_t>(n) > limit) throw Error(service::requestTooLargeMessage(limit));
    body.insert(body.end(), chunk, chunk + n);
  }
}

void serveCoreCall(WebKitURISchemeRequest* request, SchemeState& state, std::string op) {
  // Other methods get 405 without the body being read.
  if (std::string_view(webkit_uri_scheme_request_get_http_method(request)) != "POST") {
    return finishWithReply(request, service::failureReply(405, "Core operations are called with POST."));
  }
  struct Read {
    std::vector<uint8_t> body;
    std::string failure;
  };
  // Shared by both callbacks: the background one fills it, and the main-thread one reads it
  // afterwards.
  auto read = std::make_shared<Read>();
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  g_object_ref(request);
  runInBackground(
      [stream, read, limit = state.calls->limits().maxTotalBytes] {
        try {
          read->body = readBody(stream, limit);
        } catch (const std::exception& e) {
          read->failure = e.what();
        }
      },
      [request, stream, read, calls = state.calls, op = std::move(op)] {
        if (stream != nullptr) g_object_unref(stream);
        if (!read->failure.empty()) {
          // Any read failure, a stream error as well as an oversized body, is answered with 413
          // and its sentence.
          finishWithReply(request, service::failureReply(413, read->failure));
          g_object_unref(request);
          return;
        }
        // The request is released only once the core call's reply has finished it.
        calls->call(op, std::move(read->body), [request](service::Reply reply) {
          finishWithReply(request, std::move(reply));
          g_object_unref(request);
        });
      });
}

void serveRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<SchemeState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!isContentOrigin(uri)) return finishWithError(request, std::string("asset not found: ") + uri);
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with(CORE_PREFIX)) return serveCoreCall(request, *state, std::string(path.substr(CORE_PREFIX.size())));
  // Decompressing the larger files (the PDF.js worker, fonts) is kept off the main thread.
  struct Lookup {
    content_store::ContentResponse content;
    std::string failure;
  };
  // The lookup result moves from the background callback to the main-thread one through this
  // shared object.
  auto lookup = std::make_shared<Lookup>();
  g_object_ref(request);
  runInBackground(
      [lookup, store = state->store, policy = state->policy, path = std::string(path)] {
        try {
          lookup->content = content_store::serveContent(*store, path, policy);
        } catch (const std::exception& e) {
          lookup->failure = e.what();
        }
      },
      [request, lookup] {
        if (lookup->failure.empty()) {
          auto& content = lookup->content;
          finishWithBytes(request, std::move(content.body), content.mediaType.c_str(), 200, content.contentSecurityPolicy);
        } else {
          // The thrown sentence, such as a missing asset's, becomes the request's error.
          finishWithError(request, lookup->failure);
        }
        g_object_unref(request);
      });
}

}  // namespace

bool isContentOrigin(const char* uri) {
  const std::string prefix = std::string(CONTENT_ORIGIN) + "/";
  return uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void registerContentScheme(WebKitWebContext* context, const content_store::StorePack& store, CoreCalls& calls) {
  auto state = std::make_unique<SchemeState>(SchemeState{&store, content_store::configuredContentSecurityPolicy(), &calls});
  // The registration owns the state and deletes it through the destroy callback.
  webkit_web_context_register_uri_scheme(context, CONTENT_SCHEME, serveRequest, state.release(),
                                         [](gpointer p) { std::unique_ptr<SchemeState>(static_cast<SchemeState*>(p)); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, CONTENT_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, CONTENT_SCHEME);
}

}  // namespace corvex::host
