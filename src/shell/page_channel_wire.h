#pragma once
// The messages of the page channel between our web-process extension (src/web_extension/) and the
// shell: the page's call goes to the shell as one user message, the command's answer comes back
// as its reply.
#include <cstddef>

namespace shell::page_channel {

// The page's call: (URI of the calling frame, command name, JSON arguments as bytes).
inline constexpr const char* kCallMessage = "tavelo.call";
inline constexpr const char* kCallFormat = "(ssay)";

// The answer: (HTTP-like status, content type, body length, body bytes). A body longer than
// kInlineBodyBytes is not in the message: it travels in a sealed shared-memory block, the one
// descriptor of the reply's descriptor list, which the web process reads for the page.
inline constexpr const char* kAnswerMessage = "tavelo.answer";
inline constexpr const char* kAnswerFormat = "(ustay)";

// Larger messages leave WebKit's socket for a fresh memfd of WebKit's own; a body of ours that
// large goes into one block of ours that the web process reads once, without the further copies.
inline constexpr std::size_t kInlineBodyBytes = 3584;

// Largest argument body accepted, on this channel as over ipc://; the arguments are small JSON.
inline constexpr std::size_t kMaxArgumentBytes = 1 << 20;

}  // namespace shell::page_channel
