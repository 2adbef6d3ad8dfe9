/*
 * Runs a loopback HTTP server. POST /api/core/<op> hands the request body to the core service. A
 * GET under /api/ gets 405, and any other GET is answered with a file from the embedded content
 * store. A pre-routing check rejects every request whose Host or Origin is not this server's own
 * address and port, before any route runs. runServe blocks SIGINT and SIGTERM, binds, prints the
 * URL, then listens on the main thread while a waiter thread waits for a stop signal and calls
 * stop() until listening ends.
 */
#include "cli/serve.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/embedded_store.h"
#include "core/content_store/content_store.h"
#include "core/util/build_config.h"
#include "service/service.h"

extern char** environ;

namespace corvex::cli {
namespace {

constexpr const char* LOOPBACK = "127.0.0.1";

// Sends bytes we already own without copying them into the response's string.
void setBody(httplib::Response& response, std::vector<uint8_t> bytes, const std::string& mediaType) {
  // The provider lambda runs when httplib writes the response, after setBody has returned, so the
  // captured shared_ptr keeps the bytes alive for as long as any copy of the lambda exists.
  auto body = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  response.set_content_provider(body->size(), mediaType, [body](size_t offset, size_t length, httplib::DataSink& sink) {
    // httplib asks only for ranges inside the content length given above; the write result tells
    // it whether to keep sending.
    return sink.write(reinterpret_cast<const char*>(body->data()) + offset, length);
  });
}

void setEnvelopeReply(httplib::Response& response, service::Reply reply) {
  response.status = reply.status;
  setBody(response, std::move(reply.body), std::string(service::ENVELOPE_MEDIA_TYPE));
}

void setText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

// Host and Origin must name this server, so neither another site's page nor a DNS name rebound
// to the loopback address can reach the service. A request without Origin (a navigation) passes.
bool isOwnRequest(const httplib::Request& request, int port) {
  const std::string suffix = ":" + std::to_string(port);
  const std::vector<std::string> hosts{std::string(LOOPBACK) + suffix, "localhost" + suffix};
  const auto host = request.get_header_value("Host");
  if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) return false;
  if (!request.has_header("Origin")) return true;
  const auto origin = request.get_header_value("Origin");
  return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& own) { return origin == "http://" + own; });
}

void serveCoreCall(service::Service& core, const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& reader) {
  // This is the same limit runServe gives set_payload_max_length.
  const size_t limit = core.limits().maxTotalBytes;
  const auto tooLarge = [&] {
    response.set_header("Connection", "close");
    setEnvelopeReply(response, service::failureReply(413, service::requestTooLargeMessage(limit)));
  };
  // A request without Content-Length reads as 0 here, so this check passes and the reader loop
  // below enforces the limit.
  const uint64_t declared = request.get_header_value<uint64_t>("Content-Length");
  if (declared > limit) return tooLarge();

  std::vector<uint8_t> body;
  // The reservation happens only after the declared length passed the limit, so a large
  // Content-Length cannot force a large allocation.
  body.reserve(declared);
  bool overflow = false;
  // Returning false stops reading and leaves the rest of the body unread, which is why tooLarge
  // closes the connection.
  reader([&](const char* data, size_t length) {
    if (body.size() + length > limit) {
      overflow = true;
      return false;
    }
    body.insert(body.end(), data, data + length);
    return true;
  });
  if (overflow) return tooLarge();
  // matches[1] is the operation name captured by the route's pattern; get() blocks this server
  // thread until the core's reply is ready.
  setEnvelopeReply(response, core.call(request.matches[1].str(), std::move(body)).get());
}

void serveAsset(const content_store::StorePack& store, const std::string& policy, const httplib::Request& request,
                httplib::Response& response) {
  // The raw target, not httplib's decoded path: serveContent decodes it once itself.
  const std::string_view target = request.target;
  content_store::ContentResponse content;
  try {
    // Cutting at the first '?' or '#' drops the query and fragment; for example, "/app/?x=1"
    // becomes "/app/", which serveContent trims to "/app".
    content = content_store::serveContent(store, target.substr(0, target.find_first_of("?#")), policy);
  } catch (const Error& e) {
    // Only corvex::Error becomes a 404; any other exception leaves this function.
    return setText(response, 404, e.what());
  }
  if (!content.contentSecurityPolicy.empty()) response.set_header("Content-Security-Policy", content.contentSecurityPolicy);
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Cache-Control", "no-cache");
  setBody(response, std::move(content.body), content.mediaType);
}

// Starts the desktop's browser without a shell; the child is reaped by the system (SIGCHLD ignored).
bool openInBrowser(const std::string& url) {
  // posix_spawnp searches PATH for the program. True means only that the process started; a later
  // failure of the child is never seen.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  return posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0;
}

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int runServe(const ServeOptions& options) {
  // Blocked before any thread starts, so only the waiter below ever receives them.
  const sigset_t signals = stopSignals();
  // Threads inherit the mask, so the server's worker threads never take these signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // SA_NOCLDWAIT with SIG_IGN keeps ended children from becoming zombies, so openInBrowser never
  // waits for its child.
  ignore.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &ignore, nullptr);
  // With SIGPIPE ignored, a write to a client that has closed its socket returns an error instead
  // of ending the process.
  sigaction(SIGPIPE, &ignore, nullptr);

  service::Service core;
  const auto& store = assets::embeddedStore();
  const std::string policy = content_store::configuredContentSecurityPolicy();
  // The pre-routing handler reads port by reference. Port is set after binding and before
  // listening, so every request is checked against the bound port.
  int port = 0;

  httplib::Server server;
  server.set_payload_max_length(core.limits().maxTotalBytes);
  server.set_pre_routing_handler([&port](const httplib::Request& request, httplib::Response& response) {
    if (isOwnRequest(request, port)) return httplib::Server::HandlerResponse::Unhandled;
    setText(response, 403, "Forbidden: the Host or Origin of the request is not this server.");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Post(R"(/api/core/([A-Za-z0-9_.-]+))",
              [&core](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
                serveCoreCall(core, request, response, reader);
              });
  // Because POST is the only route under /api/core, a GET there lands on this 405 before the
  // catch-all asset route below.
  server.Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Allow", "POST");
    setText(response, 405, "The core service answers POST requests only.");
  });
  server.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) { serveAsset(store, policy, request, response); });

  // With 0, bind_to_any_port returns the chosen port or a negative value; a failed bind_to_port
  // leaves port at 0. Both failures reach the check below.
  if (options.port == 0) {
    port = server.bind_to_any_port(LOOPBACK);
  } else if (server.bind_to_port(LOOPBACK, options.port)) {
    port = options.port;
  }
  if (port <= 0) {
    std::cerr << "corvex: could not listen on " << LOOPBACK << ":" << options.port << ": " << std::strerror(errno) << "\n";
    return 2;
  }

  const std::string url = "http://" + std::string(LOOPBACK) + ":" + std::to_string(port) + "/";
  if (options.json) {
    std::cout << nlohmann::json{{"url", url}, {"port", port}}.dump() << std::endl;
  } else {
    std::cout << build::PRODUCT_NAME << " is serving at " << url << std::endl;
  }
  // The hint appears only on a terminal and never with --quiet.
  if (!options.quiet && isatty(STDERR_FILENO)) std::cerr << "Press Ctrl+C to stop.\n";
  bool warned = false;
  if (options.openBrowser && !openInBrowser(url)) {
    warned = true;
    if (!options.quiet) std::cerr << "corvex: warning: could not start a browser; open " << url << " yourself\n";
  }

  std::atomic<bool> listening = true;
  std::thread waiter([&] {
    // The 100 ms timeout lets the waiter see listening turn false without any signal, for example
    // when listen fails.
    const timespec tick{.tv_sec = 0, .tv_nsec = 100'000'000};
    while (listening) {
      // sigtimedwait returns the signal number on delivery and -1 on timeout, so a positive result
      // means SIGINT or SIGTERM arrived.
      if (sigtimedwait(&signals, nullptr, &tick) > 0) break;
    }
    // stop() is lost when it comes before listen starts, so repeat it until listening ends.
    while (listening) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const bool listenedCleanly = server.listen_after_bind();
  // This ends both waiter loops. The join must come before returning, because the waiter uses
  // server by reference.
  listening = false;
  waiter.join();
  if (!listenedCleanly) {
    std::cerr << "corvex: the server stopped with an error\n";
    return 2;
  }
  return warned ? 3 : 0;
}

}  // namespace corvex::cli
