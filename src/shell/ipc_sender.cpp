/*
 * Decides from text alone who may send a command and which command a URI names. refuse_sender
 * tests the window, the shown page and the Origin header in turn and returns the first failure;
 * origins are compared exactly, so an added port is refused.
 */
#include "shell/ipc_sender.h"

#include <fmt/format.h>

#include "assets/asset_url.h"

namespace shell {

std::string uri_origin(std::string_view uri) {
  const std::size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const std::size_t authority_end = uri.find_first_of("/?#", scheme_end + 3);
  return std::string(uri.substr(0, authority_end));
}

std::optional<std::string> refuse_sender(const IpcSender& sender, std::string_view action) {
  if (!sender.window_label) return "the request does not come from a window of the application";
  if (*sender.window_label != "main") return fmt::format("window {} may not {}", *sender.window_label, action);
  if (uri_origin(sender.page_uri) != kAppOrigin) {
    return fmt::format("a page of origin {} may not {}", uri_origin(sender.page_uri), action);
  }
  // The page test is not enough, as a frame of another origin can sit inside our page.
  if (sender.origin_header != kAppOrigin) {
    return fmt::format("a request of origin {} may not {}", sender.origin_header.empty() ? "(none)" : sender.origin_header,
                       action);
  }
  return std::nullopt;
}

std::optional<std::string> command_from_ipc_uri(std::string_view uri) {
  constexpr std::string_view prefix = "ipc://localhost/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view encoded = uri.substr(prefix.size());
  // Cut before decoding, so an encoded "?" stays in the name: "a%3Fb?x" gives "a?b".
  if (const std::size_t end = encoded.find_first_of("?#"); end != std::string_view::npos) {
    encoded = encoded.substr(0, end);
  }
  if (encoded.empty()) return std::nullopt;
  // The command is one path segment: an encoded "/" is allowed, a NUL is not.
  std::string command;
  if (!assets::percent_decode(encoded, command) || command.find('\0') != std::string::npos) return std::nullopt;
  return command;
}

}  // namespace shell
