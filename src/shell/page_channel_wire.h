#pragma once
// The messages of the page channel between our web-process extension (src/web_extension/) and the
// shell: the page's call goes to the shell as one user message, the command's answer comes back
// as its reply.
#include <cstddef>

namespace shell::page_channel {

// The page's call: (URI of the calling frame, command name, JSON arguments as bytes).
inline constexpr const char* kCallMessage = "tavelo.call";
inline constexpr const char* kCallFormat = "(ssay)";

// The answer: (HTTP-like status, content type, body length, body bytes, reader limit). A body
// longer than kInlineBodyBytes is not in the message: it travels in a sealed shared-memory block,
// the first descriptor of the reply's descriptor list, which the web process reads for the page.
// A range read's answer with a reader limit above 0 also carries, as the last descriptor, the
// read-only file it came from: the web process answers later reads of the same path from it, none
// larger than the limit.
inline constexpr const char* kAnswerMessage = "tavelo.answer";
inline constexpr const char* kAnswerFormat = "(ustayt)";

// From the shell to the web process, no parameters: close every file handed over. Sent when the
// shell drops files from its own cache (a file deleted, the cache cleared), before the answer of
// the call that dropped them.
inline constexpr const char* kRevokeReadersMessage = "tavelo.revoke-readers";

// From the web process of our page's top frame, (URI of the frame): asks for its end of a command
// socket (command_socket_wire.h). The reply, of the same name, carries it as its one descriptor
// when the sender passes the same check as a call; else it carries none and calls keep going as
// user messages.
inline constexpr const char* kOpenSocketMessage = "tavelo.open-socket";
inline constexpr const char* kOpenSocketFormat = "(s)";

// Larger messages leave WebKit's socket for a fresh memfd of WebKit's own; a body of ours that
// large goes into one block of ours that the web process reads once, without the further copies.
inline constexpr std::size_t kInlineBodyBytes = 3584;

// Largest argument body accepted, on this channel as over ipc://; the arguments are small JSON.
inline constexpr std::size_t kMaxArgumentBytes = 1 << 20;

}  // namespace shell::page_channel
