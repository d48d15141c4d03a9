/*
 * Rules on what the web view may load, through WebKit's decide-policy signal. Page addresses load
 * in the view, clicks on blank-target links may go to the opener, and other navigations are
 * dropped.
 */
#include "platform/gtk/navigation_policy.h"

#include "platform/gtk/url_rules.h"

#include <cstring>
#include <string>

namespace qk::platform::gtk {
namespace {

bool is_blank_target_link(WebKitNavigationAction* action) {
  const char* target = webkit_navigation_action_get_frame_name(action);
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         target != nullptr && std::strcmp(target, "_blank") == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer opener) {
  // A response decision is not a navigation decision, so the cast below would not fit it; FALSE
  // leaves it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_address(address)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && is_blank_target_link(action) &&
      opens_with_default_handler(address))
    static_cast<UrlOpener*>(opener)->open(address);
  // Also reached after the opener was called: the address then opens outside and WebKit creates no
  // window for it.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void keep_view_on_page(WebKitWebView* view, UrlOpener& opener) {
  // The signal stores just the opener's address, so the opener must outlive the connection.
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), &opener);
}

}  // namespace qk::platform::gtk
