#pragma once
// The web process's end of each page's command socket (shell/command_socket_wire.h): calls go out
// in order, queued while the socket is full so the page's thread never waits; answers and the
// shell's revocation come in on a source of the main context and go to the handlers. Main thread
// only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <glib.h>

#include "shell/command_socket_wire.h"

namespace web_extension {

// One answer of the shell, however it came. `block` and `reader` are descriptors of ours or -1,
// taken by whoever settles the call.
struct ShellAnswer {
  guint status = 0;
  std::string type;
  guint64 length = 0;
  std::span<const std::byte> inline_body;
  bool in_block = false;
  int block = -1;
  int reader = -1;
  guint64 reader_limit = 0;
};

struct SocketHandlers {
  // The answer of call `id`; false when the page has no such call (the socket is then closed).
  bool (*answer)(guint64 page, std::uint32_t id, ShellAnswer& answer);
  // Close every file handed over.
  void (*revoke_readers)();
  // The page's socket was closed: by the shell or on a failure (`lost`), or for its document.
  void (*closed)(guint64 page, bool lost);
};
void set_socket_handlers(SocketHandlers handlers);

// Takes `descriptor` as the page's socket, closing one it held before.
void open_page_socket(guint64 page, int descriptor);
void close_page_socket(guint64 page, bool lost);

// Queues a call on the page's socket and answers its id; nullopt when the page has none, the call
// cannot go on it, or the socket failed (then it is closed as lost).
std::optional<std::uint32_t> send_on_page_socket(guint64 page, const shell::command_socket::CallView& parts);

}  // namespace web_extension
