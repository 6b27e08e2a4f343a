#pragma once
// A GInputStream over bytes [first, first + length) of an open file, read with pread as the
// consumer asks, in pieces of at most kSchemeChunkBytes: a file is served without ever being
// held in memory whole.
#include <cstdint>

#include <gio/gio.h>

#include "platform/file.h"

namespace shell {

// The stream owns the file and closes it when it is closed or finalised.
GInputStream* file_range_stream_new(platform::File file, std::uint64_t first, std::uint64_t length);

}  // namespace shell
