#pragma once
// `ipc://localhost/<command>`: the command bridge. A POST with the JSON arguments as body runs the
// command on the command thread; the answer goes back on the main loop.
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/command_router.h"
#include "shell/command_thread.h"
#include "shell/scheme_response.h"

namespace shell {

inline constexpr const char* kIpcScheme = "ipc";

class CommandSockets;

struct IpcScheme {
  CommandRouter* router;
  CommandThread* commands;
  // The page channel's command sockets, served on `commands`.
  CommandSockets* sockets;
  // The label of the window that holds the web view, nullopt for a view the shell does not know.
  std::function<std::optional<std::string>(WebKitWebView*)> window_label_of;
};

// Runs `command` from an accepted sender in window `window_label` on the command thread; its
// answer is handed to `deliver` once, on the main loop. Both page channels send commands this way.
void post_command(const IpcScheme& bridge, std::string command, std::string body, std::string window_label,
                  std::function<void(BridgeAnswer)> deliver);

// `scheme` must outlive the context.
void register_ipc_scheme(WebKitWebContext* context, IpcScheme* scheme);

// Headers that let the page's origin read a cross-origin answer of ours.
HeaderList cors_headers();

}  // namespace shell
