#pragma once
// Who may call commands over the bridge: a page of the application's own origin, in a window the
// shell knows, whose request carries that origin.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kAppOrigin = "tavelo://localhost";

// The origin ("scheme://host[:port]") of an absolute URI, or "" when it has none.
std::string uri_origin(std::string_view uri);

struct IpcSender {
  std::string_view origin_header;          // the request's Origin header, "" when absent
  std::string_view page_uri;               // the URI the sending web view shows
  std::optional<std::string> window_label;  // the label of the sending view's window, if known
};

// nullopt when the sender is accepted, else the reason it is refused. The one rule for every
// channel between page and host (commands, local files); `action` names what was asked in the
// reason ("window w may not call commands").
std::optional<std::string> refuse_sender(const IpcSender& sender, std::string_view action = "call commands");

// The command name of an `ipc://localhost/<percent-encoded command>` URI, nullopt when the URI
// has another form.
std::optional<std::string> command_from_ipc_uri(std::string_view uri);

}  // namespace shell
