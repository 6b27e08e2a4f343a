#pragma once
// What window `main` may show: only our own page. Every main-frame or frame navigation to
// another address, and every request for a new window, is refused; one the user followed (a
// link, or a navigation started by a click) whose address passes the opener scope is handed to
// the system instead (the browser for https), and the window stays on the player.
#include <functional>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/shell_policy.h"

namespace shell {

enum class NavigationVerdict {
  load,             // our own page: shown in the window
  open_externally,  // handed to the system's handler, not shown
  refuse,           // neither
};

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;      // a request for another window (target="_blank", window.open)
  bool user_initiated = false;  // a clicked link or a navigation started by a user gesture
};

// The verdict for one navigation; `opener_allows` is the opener scope.
NavigationVerdict judge_navigation(const NavigationRequest& request,
                                   const std::function<bool(std::string_view url)>& opener_allows);

// Applies judge_navigation to every navigation and new-window request of the view.
// `policy` must outlive the view.
void install_navigation_policy(WebKitWebView* view, const ShellPolicy* policy);

}  // namespace shell
