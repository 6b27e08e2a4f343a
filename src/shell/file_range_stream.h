#pragma once
// A GInputStream over bytes [first, first + length) of an open file, read with pread as the
// consumer asks, in pieces of at most kSchemeChunkBytes: a file is served without ever being
// held in memory whole.
#include <cstdint>

#include <gio/gio.h>

namespace shell {

// Takes ownership of `fd`; the stream closes it.
GInputStream* file_range_stream_new(int fd, std::uint64_t first, std::uint64_t length);

}  // namespace shell
