/*
 * Checks how judge_navigation sorts a request by its address, by whether it wants a new window and
 * by whether the user started it. The application's own page and about:blank load in the existing
 * window. Another address goes to the system only if the user followed it and the opener callback
 * admits it.
 */
#include "shell/navigation_policy.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using shell::NavigationVerdict;

TEST(NavigationPolicy, OnlyOurPageLoadsAndFollowedLinksInTheOpenerScopeGoToTheSystem) {
  // Admits only https and mailto, so the file, data and javascript rows are refused even when the
  // user started them.
  const auto opener_allows = [](std::string_view url) { return url.starts_with("https://") || url.starts_with("mailto:"); };
  struct Case {
    std::string uri;
    bool new_window, user_initiated;
    NavigationVerdict verdict;
  };
  // The same https address changes its verdict with the user's action alone. The own host has to
  // match as a whole: a longer name or an added port is refused.
  const std::vector<Case> cases = {
      {"tavelo://localhost/", false, false, NavigationVerdict::load},
      {"tavelo://localhost/index.html?hard_reset=1", false, true, NavigationVerdict::load},
      {"about:blank", false, false, NavigationVerdict::load},
      {"tavelo://localhost.evil/", false, false, NavigationVerdict::refuse},
      {"tavelo://localhost:8080/", false, false, NavigationVerdict::refuse},
      {"data:text/html,<video>", false, false, NavigationVerdict::refuse},
      {"data:text/html,<video>", false, true, NavigationVerdict::refuse},  // not in the opener scope
      {"file:///home/user/page.html", false, true, NavigationVerdict::refuse},
      {"https://www.opensubtitles.com/", false, false, NavigationVerdict::refuse},  // a redirect or script, not the user
      {"https://www.opensubtitles.com/", false, true, NavigationVerdict::open_externally},
      {"mailto:someone@example.org", true, true, NavigationVerdict::open_externally},
      {"https://example.org/", true, false, NavigationVerdict::refuse},  // window.open without a gesture
      {"tavelo://localhost/", true, true, NavigationVerdict::refuse},  // one window only
      {"javascript:alert(1)", false, true, NavigationVerdict::refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::judge_navigation({c.uri, c.new_window, c.user_initiated}, opener_allows), c.verdict)
        << c.uri << " new_window " << c.new_window << " user " << c.user_initiated;
  }
  // Without a callback nothing may be opened, although this request would go to the system with
  // the one above.
  EXPECT_EQ(shell::judge_navigation({"https://example.org/", false, true}, nullptr), NavigationVerdict::refuse);
}

}  // namespace
