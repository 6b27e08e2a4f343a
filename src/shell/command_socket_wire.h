#pragma once
// The packets of the command socket, a SOCK_SEQPACKET pair between the shell and the web process
// of window `main` that carries the page channel's calls and answers past WebKit's messages once
// the shell has handed the web process its end (page_channel_wire.h, "tavelo.open-socket").
// Both ends are built from this source, so a header is the plain struct of the same compiler.
//
// call (web process -> shell): CallHeader, the calling frame's URI, then the command name and the
//   JSON arguments; when those two would not fit in kPacketBytes they are instead the whole
//   content of a sealed shared-memory block, the packet's one descriptor.
// answer (shell -> web process): AnswerHeader, then the content type and, unless it travels in a
//   block (the first descriptor), the body; a range read's file is the last descriptor.
// revoke readers (shell -> web process): a header alone; close every file handed over. Sent
//   before the answer of the call that dropped the files, on the same socket.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace shell::command_socket {

enum class Kind : std::uint8_t { call = 1, answer = 2, revoke_readers = 3 };

struct CallHeader {
  Kind kind = Kind::call;
  bool in_block = false;
  std::uint32_t id = 0;
  std::uint32_t uri_size = 0;
  std::uint32_t command_size = 0;
  std::uint64_t body_size = 0;
};

struct AnswerHeader {
  Kind kind = Kind::answer;
  bool in_block = false;
  bool has_reader = false;
  std::uint32_t id = 0;
  std::uint32_t status = 0;
  std::uint32_t type_size = 0;
  std::uint64_t body_size = 0;
  std::uint64_t reader_limit = 0;
};

// The largest packet either side sends; a receiver refuses anything longer.
inline constexpr std::size_t kPacketBytes = 64 << 10;
// The most descriptors a packet carries (an answer's block and its file).
inline constexpr std::size_t kMaxDescriptors = 2;

// One received packet; its descriptors are the receiver's own, closed with it unless taken.
struct Packet {
  std::vector<std::byte> bytes;
  std::vector<int> descriptors;
  Packet() = default;
  Packet(Packet&& other) noexcept;
  Packet& operator=(Packet&& other) = delete;
  Packet(const Packet&) = delete;
  ~Packet();
  // Takes descriptor `index` out of the packet, -1 when there is none.
  int take_descriptor(std::size_t index);
};

// Sends one packet with `descriptors` attached. A full socket is waited for up to `wait_ms` (the
// peer reads at once unless it hangs); then the send fails with EAGAIN, or ETIMEDOUT after a wait.
tl::expected<void, platform::SystemError> send_packet(int socket, std::span<const std::byte> bytes,
                                                      std::span<const int> descriptors, int wait_ms);

// Receives one packet without waiting: nullopt when none is waiting, an error when the peer
// closed its end (a zero-length read) or the packet was longer than kPacketBytes or carried more
// than kMaxDescriptors descriptors (those received are closed).
tl::expected<std::optional<Packet>, platform::SystemError> receive_packet(int socket);

// A call's parts.
struct CallView {
  std::string_view frame_uri;
  std::string_view command;
  std::string_view body;
};
// Whether a call's command and arguments go in a block rather than in its packet.
bool call_needs_block(const CallView& call);
std::vector<std::byte> call_packet(std::uint32_t id, const CallView& call);
// The content of a call's block: command and arguments one after the other.
std::vector<std::byte> call_block(const CallView& call);
// The calling frame's URI in `rest` (the packet after its header); nullopt when it is shorter.
std::optional<std::string_view> call_frame_uri(const CallHeader& header, std::span<const std::byte> rest);
// The call's parts: the frame URI from `rest`, command and arguments from `rest` after it or from
// `block` as the header says; nullopt when the lengths do not add up.
std::optional<CallView> split_call(const CallHeader& header, std::span<const std::byte> rest,
                                   std::span<const std::byte> block);

// Reads a header of `packet`, nullopt when the packet is too short or of another kind.
std::optional<CallHeader> call_header(std::span<const std::byte> packet);
std::optional<AnswerHeader> answer_header(std::span<const std::byte> packet);
std::optional<Kind> packet_kind(std::span<const std::byte> packet);

std::vector<std::byte> answer_packet(const AnswerHeader& header, std::string_view type,
                                     std::span<const std::uint8_t> inline_body);
std::vector<std::byte> revoke_packet();

}  // namespace shell::command_socket
