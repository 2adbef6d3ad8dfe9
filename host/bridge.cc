/*
 * Gives the editor page a way to call native code. A script injected at document start defines a
 * frozen bridge object on the editor origin, and each message it posts arrives in onMessage as
 * JSON text. onMessage refuses views not showing the editor origin, answers platform service calls
 * at once through callService, and hands other calls to runNativeCommand, replying when its
 * callback runs. Every answer goes back as a JSON envelope string that resolves the page's
 * postMessage promise.
 */
#include "host/bridge.h"

#include <memory>
#include <string>

#include "core/util/error.h"
#include "host/content_scheme.h"
#include "host/platform/clipboard.h"

namespace corvex::host {
namespace {

// Must match messageHandlers.corvexBridge in the script and the detail of the signal connected in
// installBridge.
constexpr const char* HANDLER = "corvexBridge";

// Calls travel as JSON text both ways: {command, args} (a native command) or {service, method,
// args} (a platform service) in, {ok, result | error} back.
constexpr const char* BRIDGE_SCRIPT = R"JS((() => {
  if (location.protocol !== "corvex:" || location.host !== "app") return;
  const channel = window.webkit.messageHandlers.corvexBridge;
  const invoke = async (command, args = {}) => {
    const reply = JSON.parse(await channel.postMessage(JSON.stringify({ command, args })));
    if (!reply.ok) throw new Error(reply.error);
    return reply.result;
  };
  const callService = async (service, method, args) => {
    const reply = JSON.parse(await channel.postMessage(JSON.stringify({ service, method, args })));
    if (!reply.ok) throw new Error(reply.error);
    return reply.result;
  };
  const services = Object.freeze({
    clipboard: Object.freeze({ writeText: (text) => callService("clipboard", "write_text", { text: String(text) }) }),
  });
  Object.defineProperty(window, "__CORVEXPDF_BRIDGE__", {
    value: Object.freeze({ invoke, services }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();)JS";

// Owned by the signal closure and deleted by the destroy callback given in installBridge.
struct BridgeState {
  WebKitWebView* view;
  CommandEnvironment* environment;
};

void reply(WebKitScriptMessageReply* message, JSCContext* context, const CommandOutcome& outcome) {
  nlohmann::json envelope =
      outcome.ok ? nlohmann::json{{"ok", true}, {"result", outcome.result}} : nlohmann::json{{"ok", false}, {"error", outcome.error}};
  // Paths that are not valid UTF-8 reach the page with the offending bytes replaced.
  const std::string text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(message, value);
  g_object_unref(value);
}

// The platform services the editor may call, each answered at once on the main thread.
CommandOutcome callService(const std::string& service, const std::string& method, const nlohmann::json& args) {
  // Only Error is caught here; other exceptions reach onMessage, which reports them as a malformed
  // call.
  try {
    if (service == "clipboard" && method == "write_text") {
      const auto text = args.find("text");
      if (text == args.end() || !text->is_string()) throw Error("The text to copy is missing.");
      writeClipboardText(text->get<std::string>());
      return {.ok = true, .result = nullptr, .error = {}};
    }
  } catch (const Error& e) {
    return {.ok = false, .result = {}, .error = e.what()};
  }
  // An unknown pair such as clipboard and read_text is answered "Unknown service:
  // clipboard.read_text".
  return {.ok = false, .result = {}, .error = "Unknown service: " + service + "." + method};
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* message, gpointer data) {
  auto* state = static_cast<BridgeState*>(data);
  JSCContext* context = jsc_value_get_context(value);
  // The check uses the view's current address, before the message is even parsed.
  if (!isContentOrigin(webkit_web_view_get_uri(state->view))) {
    reply(message, context, {.ok = false, .result = {}, .error = "Commands are only available to the editor"});
    return TRUE;
  }
  std::string command;
  nlohmann::json args;
  try {
    char* text = jsc_value_to_string(value);
    const auto call = nlohmann::json::parse(text);
    g_free(text);
    // A "service" key wins over "command"; a missing args becomes an empty object.
    if (call.contains("service")) {
      reply(message, context,
            callService(call.at("service").get<std::string>(), call.at("method").get<std::string>(),
                        call.value("args", nlohmann::json::object())));
      return TRUE;
    }
    command = call.at("command").get<std::string>();
    args = call.value("args", nlohmann::json::object());
  } catch (const std::exception& e) {
    reply(message, context, {.ok = false, .result = {}, .error = std::string("Malformed command call: ") + e.what()});
    return TRUE;
  }
  // The reply comes later from the callback, after this handler returns, so the message and
  // context are held until the callback releases them.
  webkit_script_message_reply_ref(message);
  g_object_ref(context);
  runNativeCommand(*state->environment, command, args, [message, context](CommandOutcome outcome) {
    reply(message, context, outcome);
    webkit_script_message_reply_unref(message);
    g_object_unref(context);
  });
  return TRUE;
}

}  // namespace

void installBridge(WebKitWebView* view, CommandEnvironment& environment) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // The script is injected into the top frame only and before page scripts run; the script itself
  // returns early off the editor origin.
  WebKitUserScript* script = webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, HANDLER, nullptr);
  // Ownership passes to the closure; its destroy callback deletes the state.
  auto state = std::make_unique<BridgeState>(BridgeState{view, &environment});
  // The detail names the handler, so only messages to corvexBridge reach onMessage.
  const std::string signal = std::string("script-message-with-reply-received::") + HANDLER;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(onMessage), state.release(),
      [](gpointer p, GClosure*) { std::unique_ptr<BridgeState>(static_cast<BridgeState*>(p)); }, G_CONNECT_DEFAULT);
}

}  // namespace corvex::host
