/*
 * Turns the navigation and new-window decisions of a web view into NavigationRequests, has
 * judge_navigation decide each one, and carries out the verdict on WebKit's decision object. The
 * judge itself touches no WebKit object and depends only on the request and the opener scope it is
 * given.
 */
#include "shell/navigation_policy.h"

#include <string>

#include <fmt/format.h>

#include "shell/ipc_sender.h"
#include "shell/shell_log.h"
#include "shell/system_opener.h"

namespace shell {

namespace {

// Pages of our own origin, and the empty documents that frames start with (they carry no
// content of their own).
bool is_own_page(std::string_view uri) {
  return uri_origin(uri) == kAppOrigin || uri == "about:blank" || uri == "about:srcdoc";
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's own handling
  }
  const auto* policy = static_cast<const ShellPolicy*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address becomes "", which is not an own page and so is not loaded. The request below
  // only views this string, which therefore has to stay alive beside it.
  const std::string uri = raw_uri != nullptr ? raw_uri : "";
  const NavigationRequest request{
      uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
          webkit_navigation_action_is_user_gesture(action)};
  switch (judge_navigation(request, policy->opener_url_allowed)) {
    case NavigationVerdict::load:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::open_externally:
      // Cancels the load in the view whether or not the system manages to open the address.
      webkit_policy_decision_ignore(decision);
      if (std::optional<std::string> failure = open_with_system(uri)) log_warning(*failure);
      break;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      log_warning(fmt::format("the window stays on the player: a navigation to {} was refused", uri));
      break;
  }
  // TRUE tells WebKit that the decision was made here; each verdict above has used or ignored it.
  return TRUE;
}

}  // namespace

NavigationVerdict judge_navigation(const NavigationRequest& request,
                                   const std::function<bool(std::string_view url)>& opener_allows) {
  // A new window is not loaded even for our own page; it can only pass the opener scope below or
  // be refused.
  if (!request.new_window && is_own_page(request.uri)) return NavigationVerdict::load;
  // Without a user action a script cannot start an outside program, and an empty opener scope
  // refuses instead of throwing when called.
  if (request.user_initiated && opener_allows && opener_allows(request.uri)) return NavigationVerdict::open_externally;
  return NavigationVerdict::refuse;
}

void install_navigation_policy(WebKitWebView* view, const ShellPolicy* policy) {
  // The signal takes a plain pointer, hence the const_cast; decide_policy restores the const.
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), const_cast<ShellPolicy*>(policy));
}

}  // namespace shell
