#pragma once
// The shell's end of a command socket (command_socket_wire.h): the page channel's calls of one
// web process, read and run on the command thread itself, their answers sent back from whatever
// thread answers them (the command thread, or the main loop for a dialog).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "shell/bridge_answer.h"
#include "shell/command_router.h"
#include "shell/command_thread.h"

namespace shell {

// Who a view's calls come from, as the command thread checks them: the view's page URI and the
// label of its window, kept up to date from the main loop.
class SenderSnapshot {
 public:
  void set(std::string page_uri, std::optional<std::string> window_label);
  std::pair<std::string, std::optional<std::string>> get() const;

 private:
  mutable std::mutex mutex_;
  std::string page_uri_;
  std::optional<std::string> window_label_;
};

class CommandSocket {
 public:
  // Takes `descriptor`, the shell's end.
  CommandSocket(int descriptor, std::shared_ptr<const SenderSnapshot> sender, CommandRouter* router);
  ~CommandSocket();
  CommandSocket(const CommandSocket&) = delete;
  CommandSocket& operator=(const CommandSocket&) = delete;

  // Shuts both directions: the web process sees its end closed, the command thread lets go of
  // the socket, answers still to come go nowhere. Any thread.
  void close();
  // On the command thread: runs the call waiting, if any; false once the socket is done with.
  bool serve(const std::shared_ptr<CommandSocket>& self);
  // Any thread, each packet whole and in the order sent.
  void send_answer(std::uint32_t id, BridgeAnswer answer);
  void send_revoke_readers();

 private:
  void send(const std::vector<std::byte>& packet, std::span<const int> descriptors);

  const int descriptor_;
  const std::shared_ptr<const SenderSnapshot> sender_;
  CommandRouter* const router_;
  std::mutex send_mutex_;
  std::atomic<bool> closed_ = false;
};

// The command sockets open at a time, for the deletion's revocation (any thread).
class CommandSockets {
 public:
  explicit CommandSockets(CommandThread* commands, CommandRouter* router) : commands_(commands), router_(router) {}

  // A new pair: the shell's end served on the command thread, the web process's end returned for
  // the caller to hand over and close.
  struct Opened {
    std::shared_ptr<CommandSocket> socket;
    int peer = -1;
  };
  tl::expected<Opened, std::string> open(std::shared_ptr<const SenderSnapshot> sender);

  // Sends every open socket "revoke readers", before any answer sent after this call.
  void revoke_readers();

 private:
  CommandThread* commands_;
  CommandRouter* router_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<CommandSocket>> open_;
  std::atomic<std::uint64_t> opened_ = 0;
};

}  // namespace shell
