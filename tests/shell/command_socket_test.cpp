// The shell's end of a command socket, driven from a plain socket standing for the web process:
// the sender check against the view's snapshot and the calling frame, the argument limit and the
// block a large call comes in, answers inline and in a block, the revocation before an answer,
// an answer from another thread, and the socket closed on a packet that is no call.
#include "shell/command_socket.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/shared_memory.h"
#include "shell/command_socket_wire.h"
#include "shell/page_channel_wire.h"

namespace {

namespace wire = shell::command_socket;
using nlohmann::json;
using shell::BridgeAnswer;

constexpr const char* kOurs = "tavelo://localhost/library";

// A plug-in that answers from another thread a little later, as the dialog answers from the main
// loop.
class LaterPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "later"; }
  bool invoke(std::string_view, const json&, const shell::ShellPolicy&, shell::Responder& respond) override {
    // The responder is copied into the thread, because invoke returns, and its reference may end,
    // before the answer is given.
    std::thread([respond] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      respond(BridgeAnswer::json("late"));
    }).detach();
    // True only says that the command was taken; the answer is still to come.
    return true;
  }
};

// The defaults, id 0 and status 0, are what a closed socket or an unreadable header gives, so they
// fail the status checks.
struct Answer {
  std::uint32_t id = 0;
  int status = 0;
  std::string type;
  std::string body;
  bool in_block = false;
};

// Members are destroyed in reverse order, so the thread goes before the sockets and the router.
// The handler captures this, so a Channel must not be moved.
struct Channel {
  // make_router() runs before sockets exists. That works because the handler touches sockets only
  // when a command runs, not when it is created.
  std::unique_ptr<shell::CommandRouter> router = make_router();
  shell::CommandSockets sockets{&thread, router.get()};
  shell::CommandThread thread;
  std::shared_ptr<shell::SenderSnapshot> sender = std::make_shared<shell::SenderSnapshot>();
  std::shared_ptr<shell::CommandSocket> socket;
  int page = -1;  // the web process's end

  Channel() {
    // The snapshot is filled before the socket opens, so the first call already has a page and a
    // window to be checked against.
    sender->set(kOurs, "main");
    auto opened = sockets.open(sender);
    EXPECT_TRUE(opened.has_value());
    socket = opened->socket;
    page = opened->peer;
  }
  ~Channel() {
    socket->close();
    ::close(page);
  }

  std::unique_ptr<shell::CommandRouter> make_router() {
    shell::ShellPolicy policy;
    policy.command_allowed = [](std::string_view key, std::string_view window, bool) {
      return key == "plugin:later|go" && window == "main";
    };
    shell::CommandHandler handler = [this](std::string_view name, const json& args,
                                           const AppState&) -> std::optional<commands::CommandAnswer> {
      if (name == "size") return commands::CommandAnswer{json(args.at("path").get<std::string>().size())};
      // Large enough that the answer travels in a shared block rather than in the packet.
      if (name == "big") return commands::CommandAnswer{commands::RawBytes{std::vector<std::uint8_t>(100'000, 7)}};
      if (name == "delete") {
        // Called inside the command, before its answer exists, so the revocation is sent ahead of
        // that answer.
        sockets.revoke_readers();
        return commands::CommandAnswer{json(true)};
      }
      return std::nullopt;
    };
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::make_unique<LaterPlugin>());
    return std::make_unique<shell::CommandRouter>(policy, handler, std::move(plugins), std::make_shared<AppState>());
  }

  void send(std::uint32_t id, std::string_view frame, std::string_view command, std::string_view body) {
    const wire::CallView call{frame, command, body};
    // Declared outside the branch so that the block, and with it the descriptor, is still open
    // when the packet is sent.
    std::optional<platform::SharedMemoryBlock> block;
    std::vector<int> descriptors;
    if (wire::call_needs_block(call)) {
      block = std::move(*platform::SharedMemoryBlock::create_with("test-call", wire::call_block(call)));
      descriptors.push_back(block->descriptor());
    }
    ASSERT_TRUE(wire::send_packet(page, wire::call_packet(id, call), descriptors, 1000));
  }

  // The next packet, waited for up to five seconds; nullopt when the shell closed its end.
  std::optional<wire::Packet> next() {
    // Poll also reports a closed peer as ready, so an end of the socket is noticed at once and not
    // after the full wait.
    pollfd ready{page, POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 5000), 1) << "no packet came";
    auto received = wire::receive_packet(page);
    // The outer check is a failed receive and the inner one a receive without a packet; callers
    // see both as the end.
    if (!received || !*received) return std::nullopt;
    return std::move(**received);
  }

  // An answer packet is the header, the content type, then the body unless that sits in a block.
  // With "application/json", 16 bytes long, an inline body starts 16 bytes after the header.
  Answer answer() {
    std::optional<wire::Packet> packet = next();
    if (!packet) return {};
    const std::optional<wire::AnswerHeader> header = wire::answer_header(packet->bytes);
    if (!header) return {};
    const auto* text = reinterpret_cast<const char*>(packet->bytes.data()) + sizeof(wire::AnswerHeader);
    Answer answer{header->id, static_cast<int>(header->status), std::string(text, header->type_size), {}, header->in_block};
    if (header->in_block) {
      // Sized first, because the span made from the string tells the read how many bytes to fetch.
      answer.body.resize(header->body_size);
      EXPECT_TRUE(platform::read_shared_block(packet->descriptors.at(0), std::as_writable_bytes(std::span(answer.body))));
    } else {
      // The inline length is what remains of the packet after the header and the type.
      answer.body.assign(text + header->type_size, packet->bytes.size() - sizeof(wire::AnswerHeader) - header->type_size);
    }
    return answer;
  }

  Answer call(std::string_view command, std::string_view body, std::string_view frame = kOurs) {
    // The id is 1 each time and the next packet is taken as the answer, so call() fits only when
    // no earlier answer is pending.
    send(1, frame, command, body);
    return answer();
  }
};

TEST(CommandSocket, EachCallIsCheckedAgainstTheViewsPageAndWindowAndTheCallingFrame) {
  Channel channel;
  struct Case {
    const char* frame;
    const char* page;
    std::optional<std::string> window;
    const char* command;
    int status;
    std::string text;
  };
  // Frame, page and window are each wrong on their own in some case, so each check has to refuse
  // by itself. Messages name the origin without its path, and an empty frame as (none). The
  // plug-in case uses a granted command, so its refusal comes from the frame.
  const std::vector<Case> cases = {
      {kOurs, kOurs, "main", "size", 200, "3"},
      {"https://evil.example/x", kOurs, "main", "size", 403, "a request of origin https://evil.example may not call commands"},
      {"", kOurs, "main", "size", 403, "a request of origin (none) may not call commands"},
      {kOurs, "https://evil.example/", "main", "size", 403, "a page of origin https://evil.example may not call commands"},
      {kOurs, kOurs, "other", "size", 403, "window other may not call commands"},
      {kOurs, kOurs, std::nullopt, "size", 403, "the request does not come from a window of the application"},
      {"https://evil.example/x", kOurs, "main", "plugin:later|go", 403, "a request of origin https://evil.example may not call commands"},
      {kOurs, kOurs, "main", "", 404, "the call names no command"},
      {kOurs, kOurs, "main", "sizes", 404, "Command sizes not found"},
  };
  for (const Case& c : cases) {
    // The snapshot changes while the socket stays open, so a check made only at opening would fail
    // these cases.
    channel.sender->set(c.page, c.window);
    const Answer answer = channel.call(c.command, R"({"path":"abc"})", c.frame);
    EXPECT_EQ(answer.status, c.status) << c.frame << " " << c.page << " " << c.command;
    EXPECT_EQ(answer.body, c.text) << c.frame << " " << c.page << " " << c.command;
  }
}

TEST(CommandSocket, ArgumentsUpToTheLimitComeInABlockAndAboveItAreRefused) {
  Channel channel;
  // The wrapping {"path":""} takes 11 bytes and x needs no escaping, so the dumped text is exactly
  // at the limit.
  const std::string path((shell::page_channel::kMaxArgumentBytes) - 11, 'x');
  const std::string at_limit = json{{"path", path}}.dump();
  ASSERT_EQ(at_limit.size(), shell::page_channel::kMaxArgumentBytes);
  Answer answer = channel.call("size", at_limit);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, std::to_string(path.size()));

  // A trailing space is still valid JSON but one byte over the limit, so only the size can be the
  // reason for the refusal.
  answer = channel.call("size", at_limit + " ");
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.body, "the arguments are too large");

  // A block holding less than the call says, and a call said to be in a block that came without.
  wire::CallHeader header;
  header.in_block = true;
  header.id = 9;
  header.uri_size = static_cast<std::uint32_t>(std::string_view(kOurs).size());
  header.command_size = 4;
  // Command and body should take 4 + 100 bytes of the block, while the block made below holds the
  // 6 bytes of "size{}".
  header.body_size = 100;
  std::vector<std::byte> packet(sizeof(header));
  std::memcpy(packet.data(), &header, sizeof(header));
  // The frame's address follows the header in the packet itself; only the command and the body are
  // in the block.
  for (const char c : std::string_view(kOurs)) packet.push_back(static_cast<std::byte>(c));
  auto short_block = platform::SharedMemoryBlock::create_with("test-call", std::as_bytes(std::span("size{}", 6)));
  const int descriptor = short_block->descriptor();
  ASSERT_TRUE(wire::send_packet(channel.page, packet, std::span(&descriptor, 1), 1000));
  answer = channel.answer();
  // The id comes from the header, so even a call that cannot be read gets an answer the page can
  // match to it.
  EXPECT_EQ(answer.id, 9u);
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(answer.body.starts_with("the call could not be read: ")) << answer.body;
  // The same header still announces a block, but no descriptor is passed along.
  ASSERT_TRUE(wire::send_packet(channel.page, packet, {}, 1000));
  EXPECT_EQ(channel.answer().status, 400);
  EXPECT_EQ(channel.call("size", R"({"path":"ab"})").body, "2") << "the socket goes on serving";
}

TEST(CommandSocket, AnswersComeInOrderInlineOrInABlockAndFromAnotherThreadLater) {
  Channel channel;
  // Sent first but answered after 30 ms, so its answer is expected last. Calls 2 and 3 keep their
  // own order and do not wait for it.
  channel.send(1, kOurs, "plugin:later|go", "{}");
  channel.send(2, kOurs, "big", "{}");
  channel.send(3, kOurs, "size", R"({"path":"abcd"})");
  const Answer big = channel.answer();
  EXPECT_EQ(big.id, 2u);
  EXPECT_EQ(big.type, "application/octet-stream");
  EXPECT_TRUE(big.in_block);
  EXPECT_EQ(big.body, std::string(100'000, '\7'));
  const Answer size = channel.answer();
  EXPECT_EQ(size.id, 3u);
  EXPECT_FALSE(size.in_block);
  EXPECT_EQ(size.body, "4");
  const Answer late = channel.answer();
  EXPECT_EQ(late.id, 1u);
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body, "\"late\"");
}

TEST(CommandSocket, TheRevocationGoesOutBeforeTheAnswerOfTheCommandThatDroppedTheFiles) {
  Channel channel;
  channel.send(5, kOurs, "delete", "{}");
  // Taken as a raw packet, because answer() would try to read it as an answer.
  std::optional<wire::Packet> first = channel.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(wire::packet_kind(first->bytes), wire::Kind::revoke_readers);
  const Answer answer = channel.answer();
  EXPECT_EQ(answer.id, 5u);
  EXPECT_EQ(answer.body, "true");
}

TEST(CommandSocket, APacketThatIsNoCallOrAClosedSocketEndsIt) {
  Channel channel;
  // A revocation goes from the shell to the page; coming from the page it is not a call, and the
  // shell closes the socket.
  ASSERT_TRUE(wire::send_packet(channel.page, wire::revoke_packet(), {}, 1000));
  EXPECT_FALSE(channel.next()) << "the shell closed its end";

  Channel closed;
  // The fixture's destructor closes the socket again, so close() has to accept a second call.
  closed.socket->close();
  EXPECT_FALSE(closed.next());
  closed.socket->send_answer(1, BridgeAnswer::json(1));  // goes nowhere, fails nothing
}

}  // namespace
