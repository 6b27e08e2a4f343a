/*
 * Keeps one socket per page in a map and runs both directions on the GLib main context. A call
 * becomes a packet with a rising id, joins its page's queue and goes out at once when nothing is
 * ahead of it; if the socket is full, a watch for room resumes the queue later. Incoming packets
 * are read until none waits, and answers and revocations go to the handlers. A socket failure in
 * either direction ends in close_page_socket, which drops the entry before it tells the handlers.
 */
#include "web_extension/page_sockets.h"

#include <cerrno>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <unistd.h>

#include "platform/shared_memory.h"

namespace web_extension {

namespace {

namespace wire = shell::command_socket;

struct PageSocket {
  struct Outgoing {
    std::vector<std::byte> packet;
    std::optional<platform::SharedMemoryBlock> block;
  };
  int descriptor = -1;
  guint in_source = 0;
  guint out_source = 0;
  std::uint32_t next_id = 1;
  std::deque<Outgoing> outgoing;
};

SocketHandlers g_handlers{};

std::map<guint64, PageSocket>& sockets() {
  // Allocated once and not deleted, so no destructor runs on the map at process exit.
  static auto* open = new std::map<guint64, PageSocket>();
  return *open;
}

// Sends what is queued; false when the socket failed.
bool flush(guint64 page, PageSocket& socket);

gboolean flush_when_room(gint, GIOCondition, gpointer data) {
  const guint64 page = GPOINTER_TO_SIZE(data);
  // The entry must exist: close_page_socket removes this source together with the entry.
  PageSocket& socket = sockets().at(page);
  // Cleared first because this source ends with its return: flush can then add a new one if the
  // socket fills again, and a close does not remove this one.
  socket.out_source = 0;
  if (!flush(page, socket)) close_page_socket(page, true);
  return G_SOURCE_REMOVE;
}

bool flush(guint64 page, PageSocket& socket) {
  while (!socket.outgoing.empty()) {
    const PageSocket::Outgoing& next = socket.outgoing.front();
    const int block = next.block ? next.block->descriptor() : -1;
    const auto sent = wire::send_packet(socket.descriptor, next.packet,
                                        next.block ? std::span<const int>(&block, 1) : std::span<const int>{}, 0);
    if (!sent && sent.error().code == EAGAIN) {
      // One watch per socket is enough, since it drains the whole queue from the front.
      if (socket.out_source == 0) {
        socket.out_source = g_unix_fd_add(socket.descriptor, G_IO_OUT, flush_when_room, GSIZE_TO_POINTER(page));
      }
      return true;
    }
    if (!sent) return false;
    // The entry, and the shared block it owns, is kept until its packet has gone out, so a full
    // socket retries the same packet.
    socket.outgoing.pop_front();
  }
  return true;
}

// The answer in `packet`, nullopt when it is not one.
std::optional<std::pair<std::uint32_t, ShellAnswer>> answer_in(wire::Packet& packet) {
  const std::optional<wire::AnswerHeader> header = wire::answer_header(packet.bytes);
  // The type's length comes from the packet, so it is checked against the bytes after the header
  // before it is used to cut them.
  if (!header || header->type_size > packet.bytes.size() - sizeof(wire::AnswerHeader)) return std::nullopt;
  const std::span<const std::byte> rest = std::span<const std::byte>(packet.bytes).subspan(sizeof(wire::AnswerHeader));
  ShellAnswer answer;
  answer.status = header->status;
  answer.type.assign(reinterpret_cast<const char*>(rest.data()), header->type_size);
  answer.length = header->body_size;
  // A view into `packet`, not a copy: it is valid only while the packet lives, so a handler must
  // copy what it keeps.
  answer.inline_body = rest.subspan(header->type_size);
  answer.in_block = header->in_block;
  if (header->in_block) answer.block = packet.take_descriptor(0);
  if (header->has_reader && header->reader_limit > 0) {
    // Descriptors come in a fixed order, block before reader: the reader is at 1 behind a block
    // and at 0 without one.
    answer.reader = packet.take_descriptor(header->in_block ? 1 : 0);
    answer.reader_limit = header->reader_limit;
  }
  return std::pair{header->id, std::move(answer)};
}

// Every packet waiting on a page's socket.
gboolean read_socket(gint, GIOCondition, gpointer data) {
  const guint64 page = GPOINTER_TO_SIZE(data);
  for (;;) {
    // Handlers run page script, which may call again or load another document (closing this
    // socket): the socket is looked up again for every packet.
    const auto found = sockets().find(page);
    if (found == sockets().end()) return G_SOURCE_REMOVE;
    auto received = wire::receive_packet(found->second.descriptor);
    // Nothing more is waiting, so the source stays for the next packet. A failed receive goes on
    // to the close below.
    if (received && !*received) return G_SOURCE_CONTINUE;
    if (received && wire::packet_kind((*received)->bytes) == wire::Kind::revoke_readers) {
      g_handlers.revoke_readers();
      continue;
    }
    std::optional<std::pair<std::uint32_t, ShellAnswer>> answer = received ? answer_in(**received) : std::nullopt;
    if (!answer || !g_handlers.answer(page, answer->first, answer->second)) {
      found->second.in_source = 0;  // this source ends with its return
      close_page_socket(page, true);
      return G_SOURCE_REMOVE;
    }
  }
}

}  // namespace

// The handlers start as null pointers and are called unchecked, so this must run before a socket
// is opened.
void set_socket_handlers(SocketHandlers handlers) { g_handlers = handlers; }

void open_page_socket(guint64 page, int descriptor) {
  close_page_socket(page, true);
  PageSocket& socket = sockets()[page];
  socket.descriptor = descriptor;
  socket.in_source = g_unix_fd_add(descriptor, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), read_socket,
                                   GSIZE_TO_POINTER(page));
}

void close_page_socket(guint64 page, bool lost) {
  const auto found = sockets().find(page);
  if (found == sockets().end()) return;
  // Moved out and erased before the handler runs, so `closed` may open a new socket for the same
  // page, and a nested close finds nothing.
  PageSocket socket = std::move(found->second);
  sockets().erase(found);
  if (socket.in_source != 0) g_source_remove(socket.in_source);
  if (socket.out_source != 0) g_source_remove(socket.out_source);
  ::close(socket.descriptor);
  g_handlers.closed(page, lost);
}

std::optional<std::uint32_t> send_on_page_socket(guint64 page, const wire::CallView& parts) {
  const auto found = sockets().find(page);
  // The header and the frame's URI must fit one packet; a call that fails here uses up no id.
  if (found == sockets().end() || sizeof(wire::CallHeader) + parts.frame_uri.size() > wire::kPacketBytes) {
    return std::nullopt;
  }
  PageSocket& socket = found->second;
  PageSocket::Outgoing outgoing;
  const std::uint32_t id = socket.next_id++;
  outgoing.packet = wire::call_packet(id, parts);
  if (wire::call_needs_block(parts)) {
    auto block = platform::SharedMemoryBlock::create_with("tavelo-call", wire::call_block(parts));
    if (!block) return std::nullopt;
    outgoing.block = std::move(*block);
  }
  socket.outgoing.push_back(std::move(outgoing));
  // A size of 1 means the queue was empty before this call. With more, a watch is already waiting
  // for room, and sending now would gain nothing.
  if (socket.outgoing.size() == 1 && !flush(page, socket)) {
    close_page_socket(page, true);
    return std::nullopt;
  }
  return id;
}

}  // namespace web_extension
