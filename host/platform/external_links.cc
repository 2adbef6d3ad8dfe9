/*
 * Hooks the view's decide-policy signal so that only new-window navigations are intercepted;
 * allowed addresses go to the system handler, and every such request is then ignored.
 */
#include "host/platform/external_links.h"

#include <gio/gio.h>

#include <array>
#include <string_view>

namespace corvex::host {
namespace {

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves every other kind of decision to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The launch is fire-and-forget; a failure to launch is not reported.
  if (isExternalLinkAddress(uri)) g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

bool isExternalLinkAddress(const char* uri) {
  if (uri == nullptr) return false;
  constexpr std::array<std::string_view, 4> PREFIXES{"http://", "https://", "mailto:", "tel:"};
  const std::string_view address(uri);
  for (const auto prefix : PREFIXES) {
    if (address.starts_with(prefix)) return true;
  }
  return false;
}

void openExternalLinksWithSystem(WebKitWebView* view) { g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr); }

}  // namespace corvex::host
