/*
 * Builds and reads the packets of the command socket and carries them, with attached descriptors,
 * over sendmsg and recvmsg. Builders copy a header's bytes and append the variable parts; readers
 * check length and kind before copying a header out, and split_call cuts the rest by the sizes in
 * it. When call_needs_block is true, call_packet leaves out the command and body, and call_block
 * gives them as separate bytes.
 */
#include "shell/command_socket_wire.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shell::command_socket {

namespace {

// Copies the header out instead of casting the pointer, since a byte span promises no alignment
// for Header. The size check keeps memcpy from reading past a short packet.
template <typename Header>
std::optional<Header> header_of(std::span<const std::byte> packet, Kind kind) {
  Header header;
  if (packet.size() < sizeof(Header)) return std::nullopt;
  std::memcpy(&header, packet.data(), sizeof(Header));
  if (header.kind != kind) return std::nullopt;
  return header;
}

template <typename Header>
std::vector<std::byte> starting_with(const Header& header, std::size_t rest) {
  std::vector<std::byte> packet(sizeof(Header));
  packet.reserve(sizeof(Header) + rest);
  std::memcpy(packet.data(), &header, sizeof(Header));
  return packet;
}

void append(std::vector<std::byte>& packet, std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
  packet.insert(packet.end(), bytes, bytes + text.size());
}

}  // namespace

// Empties the source's list, so its destructor does not close descriptors that now belong here.
Packet::Packet(Packet&& other) noexcept
    : bytes(std::move(other.bytes)), descriptors(std::exchange(other.descriptors, {})) {}

Packet::~Packet() {
  for (const int descriptor : descriptors) {
    if (descriptor >= 0) ::close(descriptor);
  }
}

// Leaves -1 in the slot rather than erasing it: other indexes stay as they were, the destructor
// skips the slot, and a second take gives -1. The caller must close what it took.
int Packet::take_descriptor(std::size_t index) {
  return index < descriptors.size() ? std::exchange(descriptors[index], -1) : -1;
}

// The kernel passes on duplicates of the descriptors, so the caller still owns and closes its own.
tl::expected<void, platform::SystemError> send_packet(int socket, std::span<const std::byte> bytes,
                                                      std::span<const int> descriptors, int wait_ms) {
  iovec part{const_cast<std::byte*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (!descriptors.empty()) {
    if (descriptors.size() > kMaxDescriptors) return tl::unexpected(platform::invalid_argument_error());
    message.msg_control = control;
    // Set before CMSG_FIRSTHDR, which gives null when the length has no room for a header.
    // CMSG_SPACE counts trailing padding and CMSG_LEN does not: one descriptor on 64-bit Linux
    // gives 24 and 20.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
  }
  for (;;) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which by default
    // ends the process.
    if (::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN || wait_ms == 0) return tl::unexpected(platform::last_system_error());
    pollfd room{socket, POLLOUT, 0};
    // Room or an interrupted wait leads back to sendmsg, which may find the socket full again;
    // wait_ms then starts anew, so it bounds each wait and not the whole call.
    const int ready = ::poll(&room, 1, wait_ms);
    if (ready == 0) return tl::unexpected(platform::SystemError{ETIMEDOUT});
    if (ready < 0 && errno != EINTR) return tl::unexpected(platform::last_system_error());
  }
}

tl::expected<std::optional<Packet>, platform::SystemError> receive_packet(int socket) {
  Packet packet;
  packet.bytes.resize(kPacketBytes);
  iovec part{packet.bytes.data(), packet.bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ssize_t count = -1;
  do {
    count = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    if (errno == EAGAIN) return std::nullopt;
    return tl::unexpected(platform::last_system_error());
  }
  // Descriptors are collected before the checks below, so an early return there closes them
  // through Packet's destructor.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len includes the control header: on 64-bit Linux two descriptors give (24 - 16) / 4 =
    // 2.
    const std::size_t count_in = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count_in; ++i) {
      int descriptor = -1;
      std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      packet.descriptors.push_back(descriptor);
    }
  }
  // A zero-length packet is never sent: it is the peer's end closing.
  if (count == 0) return tl::unexpected(platform::SystemError{ECONNRESET});
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return tl::unexpected(platform::SystemError{EMSGSIZE});
  packet.bytes.resize(static_cast<std::size_t>(count));
  return std::optional<Packet>(std::move(packet));
}

// The frame URI counts although it stays in the packet either way. With a 24-byte header, a
// 100-byte URI and a 12-byte command, a 65400-byte body just fills 65536 bytes; one more byte
// moves command and body to the block.
bool call_needs_block(const CallView& call) {
  return sizeof(CallHeader) + call.frame_uri.size() + call.command.size() + call.body.size() > kPacketBytes;
}

std::vector<std::byte> call_packet(std::uint32_t id, const CallView& call) {
  CallHeader header;
  header.in_block = call_needs_block(call);
  header.id = id;
  // The sizes are filled in for both forms: a block has no separator, so command_size alone marks
  // where its body starts.
  header.uri_size = static_cast<std::uint32_t>(call.frame_uri.size());
  header.command_size = static_cast<std::uint32_t>(call.command.size());
  header.body_size = call.body.size();
  std::vector<std::byte> packet =
      starting_with(header, call.frame_uri.size() + (header.in_block ? 0 : call.command.size() + call.body.size()));
  append(packet, call.frame_uri);
  if (!header.in_block) {
    append(packet, call.command);
    append(packet, call.body);
  }
  return packet;
}

std::vector<std::byte> call_block(const CallView& call) {
  std::vector<std::byte> block;
  block.reserve(call.command.size() + call.body.size());
  append(block, call.command);
  append(block, call.body);
  return block;
}

std::optional<std::string_view> call_frame_uri(const CallHeader& header, std::span<const std::byte> rest) {
  if (rest.size() < header.uri_size) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(rest.data()), header.uri_size);
}

// The views returned point into `rest` and `block`, so that memory must outlive them.
std::optional<CallView> split_call(const CallHeader& header, std::span<const std::byte> rest,
                                   std::span<const std::byte> block) {
  const std::optional<std::string_view> frame_uri = call_frame_uri(header, rest);
  if (!frame_uri) return std::nullopt;
  const std::span<const std::byte> parts = header.in_block ? block : rest.subspan(header.uri_size);
  if (std::uint64_t{header.command_size} + header.body_size != parts.size()) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(parts.data());
  return CallView{*frame_uri, {text, header.command_size},
                  {text + header.command_size, static_cast<std::size_t>(header.body_size)}};
}

std::optional<CallHeader> call_header(std::span<const std::byte> packet) { return header_of<CallHeader>(packet, Kind::call); }

std::optional<AnswerHeader> answer_header(std::span<const std::byte> packet) {
  return header_of<AnswerHeader>(packet, Kind::answer);
}

// Works for both headers because kind is their one-byte first member. A byte outside Kind's values
// is passed on as it is, so callers must expect it.
std::optional<Kind> packet_kind(std::span<const std::byte> packet) {
  if (packet.empty()) return std::nullopt;
  return static_cast<Kind>(packet.front());
}

// Copies the header as given: its sizes and in_block must already match `type` and `inline_body`.
std::vector<std::byte> answer_packet(const AnswerHeader& header, std::string_view type,
                                     std::span<const std::uint8_t> inline_body) {
  std::vector<std::byte> packet = starting_with(header, type.size() + inline_body.size());
  append(packet, type);
  append(packet, {reinterpret_cast<const char*>(inline_body.data()), inline_body.size()});
  return packet;
}

std::vector<std::byte> revoke_packet() { return {static_cast<std::byte>(Kind::revoke_readers)}; }

}  // namespace shell::command_socket
