/*
 * Carries commands and answers over a connected pair of packet sockets. CommandSockets::open makes
 * the pair, watches the shell's end and returns the other to its caller. Each call packet goes
 * through CommandSocket::serve, which checks the sender and size, reads arguments from shared
 * memory if needed and hands the command to the router; the answer returns through send_answer
 * under the call's id. Closing only shuts the connection down, and the descriptor lives as long as
 * the CommandSocket.
 */
#include "shell/command_socket.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/shared_memory.h"
#include "shell/command_socket_wire.h"
#include "shell/ipc_sender.h"
#include "shell/page_channel_wire.h"
#include "shell/shell_log.h"

namespace shell {

namespace {

namespace wire = command_socket;

// Room for many answers in flight; the kernel caps it at its own limit.
constexpr int kSocketBufferBytes = 1 << 20;
// How long an answer waits for room on a socket the web process does not read.
constexpr int kSendWaitMs = 2000;

}  // namespace

// Both values change under one lock, so a reader never pairs the page of one update with the
// window of another.
void SenderSnapshot::set(std::string page_uri, std::optional<std::string> window_label) {
  std::lock_guard lock(mutex_);
  page_uri_ = std::move(page_uri);
  window_label_ = std::move(window_label);
}

std::pair<std::string, std::optional<std::string>> SenderSnapshot::get() const {
  std::lock_guard lock(mutex_);
  return {page_uri_, window_label_};
}

// Takes over the descriptor, but not the router, which must outlive the socket.
CommandSocket::CommandSocket(int descriptor, std::shared_ptr<const SenderSnapshot> sender, CommandRouter* router)
    : descriptor_(descriptor), sender_(std::move(sender)), router_(router) {}

// Runs when the last shared owner is gone, so the descriptor's number cannot be reused while a
// pending answer might still send on it.
CommandSocket::~CommandSocket() { ::close(descriptor_); }

// Shuts down just once, however often it is called. The descriptor stays open because other calls
// may still be using it.
void CommandSocket::close() {
  if (!closed_.exchange(true)) ::shutdown(descriptor_, SHUT_RDWR);
}

// Handles one packet. The result tells the watch whether to go on: a refused or unreadable call is
// answered and keeps the socket, while a failed receive or a packet that is no call ends it.
bool CommandSocket::serve(const std::shared_ptr<CommandSocket>& self) {
  auto received = wire::receive_packet(descriptor_);
  if (!received) {
    // The web process closed its end (a new document, its end) or sent what no call is.
    if (!closed_ && received.error().code != ECONNRESET) {
      log_warning("a command socket is closed: " + platform::system_error_text(received.error()));
    }
    close();
    return false;
  }
  // Nothing to handle this time, which is no error.
  if (!*received) return !closed_;
  wire::Packet& packet = **received;
  const std::optional<wire::CallHeader> header = wire::call_header(packet.bytes);
  // A missing header gives an empty rest and then no frame URI, so the single test below covers
  // both failures.
  const std::span<const std::byte> rest =
      header ? std::span<const std::byte>(packet.bytes).subspan(sizeof(wire::CallHeader)) : std::span<const std::byte>{};
  const std::optional<std::string_view> frame_uri = header ? wire::call_frame_uri(*header, rest) : std::nullopt;
  if (!frame_uri) {
    log_warning("a command socket is closed: a packet that is no call came");
    close();
    return false;
  }
  const std::uint32_t id = header->id;

  // The same order of checks as the page channel's user messages: sender, name, size.
  const auto [page_uri, window_label] = sender_->get();
  const std::string origin = uri_origin(*frame_uri);
  const IpcSender sender{origin, page_uri, window_label};
  if (std::optional<std::string> refusal = refuse_sender(sender)) {
    send_answer(id, BridgeAnswer::refused(*refusal));
    return true;
  }
  // Must precede the block handling below, where this size decides how much is allocated.
  if (header->body_size > page_channel::kMaxArgumentBytes) {
    send_answer(id, BridgeAnswer::text(413, "the arguments are too large"));
    return true;
  }
  std::vector<std::byte> block;
  if (header->in_block) {
    const int descriptor = packet.take_descriptor(0);
    // The first operand is widened so that the sum is done in 64 bits.
    const std::uint64_t size = std::uint64_t{header->command_size} + header->body_size;
    // Starts as a failure, so a header that announces a block but brings no descriptor gets an
    // error answer as well.
    tl::expected<void, platform::SystemError> read = tl::unexpected(platform::invalid_argument_error());
    if (descriptor >= 0) {
      // Nothing is allocated for more than the block holds.
      read = platform::check_shared_block_holds(descriptor, size);
      if (read) {
        block.resize(size);
        read = platform::read_shared_block(descriptor, block);
      }
      ::close(descriptor);
    }
    if (!read) {
      send_answer(id, BridgeAnswer::error("the call could not be read: " + platform::system_error_text(read.error())));
      return true;
    }
  }
  const std::optional<wire::CallView> call = wire::split_call(*header, rest, block);
  if (!call) {
    send_answer(id, BridgeAnswer::error("the call has another form"));
    return true;
  }
  if (call->command.empty()) {
    send_answer(id, BridgeAnswer::text(404, "the call names no command"));
    return true;
  }
  // Lets only the first answer through. A command may answer and then throw, in which case the
  // router responds again.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The label is dereferenced, so refuse_sender must have turned away a sender without one.
  // Capturing `self` keeps the socket alive for an answer that comes later.
  router_->route(call->command, call->body, *window_label, true, [self, id, answered](BridgeAnswer answer) {
    if (!answered->exchange(true)) self->send_answer(id, std::move(answer));
  });
  // Sending an answer may have closed the socket in the meantime.
  return !closed_;
}

// Small answers travel whole in one packet; a larger one keeps its header and content type there
// and puts its body in a shared block.
void CommandSocket::send_answer(std::uint32_t id, BridgeAnswer answer) {
  if (closed_) return;
  // A refused or failed call never hands a file over.
  if (answer.status < 200 || answer.status > 299) answer.reader.reset();
  wire::AnswerHeader header;
  header.id = id;
  header.status = static_cast<std::uint32_t>(answer.status);
  header.type_size = static_cast<std::uint32_t>(answer.content_type.size());
  header.body_size = answer.body.size();
  // The sum of all three parts is compared: an answer of exactly kPacketBytes still goes inline.
  header.in_block = sizeof(header) + answer.content_type.size() + answer.body.size() > wire::kPacketBytes;
  std::vector<int> descriptors;
  // Declared out here so that the block, and with it the descriptor, lasts until the send is done.
  std::optional<platform::SharedMemoryBlock> block;
  if (header.in_block) {
    auto made = platform::SharedMemoryBlock::create_with("tavelo-answer", std::as_bytes(std::span(answer.body)));
    if (!made) {
      const BridgeAnswer failure = BridgeAnswer::unshared(platform::system_error_text(made.error()));
      log_warning(std::string(failure.body.begin(), failure.body.end()));
      // The failure is a short text without a reader; it must fit in one packet, or this call
      // would try for a block again.
      send_answer(id, failure);
      return;
    }
    block = std::move(*made);
    // The order matters to the receiver: the block's descriptor comes first, then the reader's,
    // with the header's flags telling which are present.
    descriptors.push_back(block->descriptor());
  }
  if (answer.reader && answer.reader->max_bytes > 0) {
    header.has_reader = true;
    header.reader_limit = answer.reader->max_bytes;
    // Only lent for the send: the file in `answer` still owns the handle.
    descriptors.push_back(static_cast<int>(answer.reader->file->native_handle()));
  }
  const std::span<const std::uint8_t> inline_body =
      header.in_block ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(answer.body);
  send(wire::answer_packet(header, answer.content_type, inline_body), descriptors);
}

void CommandSocket::send_revoke_readers() {
  if (!closed_) send(wire::revoke_packet(), {});
}

void CommandSocket::send(const std::vector<std::byte>& packet, std::span<const int> descriptors) {
  // One packet at a time, so a late answer and a revoke notice do not send at once.
  std::lock_guard lock(send_mutex_);
  // A failure after a deliberate close is expected and stays out of the log.
  if (auto sent = wire::send_packet(descriptor_, packet, descriptors, kSendWaitMs); !sent && !closed_) {
    log_warning("a command socket is closed: its answer could not be sent: " + platform::system_error_text(sent.error()));
    close();
  }
}

tl::expected<CommandSockets::Opened, std::string> CommandSockets::open(std::shared_ptr<const SenderSnapshot> sender) {
  int ends[2] = {-1, -1};
  // SOCK_SEQPACKET keeps message boundaries, so one receive yields one packet and no length
  // framing is needed.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    return tl::unexpected("no command socket: " + platform::system_error_text(platform::last_system_error()));
  }
  const std::uint64_t serial = ++opened_;
  for (const int end : ends) {
    ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof(kSocketBufferBytes));
    ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof(kSocketBufferBytes));
    // An abstract name, so that `ss -x` (and /proc/net/unix) tell the page channel's sockets from
    // WebKit's. Nothing can connect to it: the pair is connected already and never listens.
    const std::string name = fmt::format("tavelo-commands-{}-{}-{}", ::getpid(), serial, end == ends[0] ? "shell" : "page");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which marks an abstract name. The length given to
    // bind ends with the name, since trailing zeros would count as part of it. A long name is cut
    // to fit.
    std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof(address.sun_path) - 2));
    ::bind(end, reinterpret_cast<const sockaddr*>(&address),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::min(name.size(), sizeof(address.sun_path) - 2)));
  }
  auto socket = std::make_shared<CommandSocket>(ends[0], std::move(sender), router_);
  {
    std::lock_guard lock(mutex_);
    // The list holds weak references, so finished sockets are cleared out on each open to keep it
    // from growing.
    std::erase_if(open_, [](const std::weak_ptr<CommandSocket>& entry) { return entry.expired(); });
    open_.push_back(socket);
  }
  // The watch's callback holds a shared reference, which keeps the socket alive while it is
  // watched.
  commands_->watch(ends[0], [socket]() { return socket->serve(socket); });
  // The second end is not closed here: it goes to the caller with the socket.
  return Opened{socket, ends[1]};
}

// Tells each socket that is still alive to withdraw the readers it handed out; expired entries are
// skipped.
void CommandSockets::revoke_readers() {
  std::lock_guard lock(mutex_);
  for (const std::weak_ptr<CommandSocket>& entry : open_) {
    if (const std::shared_ptr<CommandSocket> socket = entry.lock()) socket->send_revoke_readers();
  }
}

}  // namespace shell
