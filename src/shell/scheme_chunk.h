#pragma once
// Largest piece a scheme body stream hands to WebKit per read.
#include <cstddef>

namespace shell {

// WebKit sends every piece it reads from a scheme body as one IPC message to the web process,
// and a message above 4 KiB (with its header) travels out of line in a fresh memfd mapping on
// both sides, several times slower than the socket. Pieces of 3.5 KiB stay inline with room
// for the message header.
inline constexpr std::size_t kSchemeChunkBytes = 3584;

}  // namespace shell
