#pragma once
// A GInputStream over bytes [first, first + length) of an open file for a scheme body. The disk
// is read off the main loop, in blocks on GIO's worker threads with one block read ahead;
// WebKit's reads on the main loop are answered from memory in pieces of at most
// kSchemeChunkBytes and wait (asynchronously) only for a block still being read. A slow or
// stalled disk never holds up the window, and a file is never held in memory whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <gio/gio.h>
#include <tl/expected.hpp>

#include "platform/file.h"
#include "platform/system_error.h"

namespace shell {

// Bytes read from disk per block.
inline constexpr std::size_t kFileRangeBlockBytes = 256 * 1024;

// Reads at an offset of the file; 0 at its end. Runs on a worker thread; tests slow it down.
using RangeReader =
    std::function<tl::expected<std::size_t, platform::SystemError>(const platform::File&, std::uint64_t, std::span<std::byte>)>;

// platform::File::read_at.
RangeReader file_read_at();

// The stream shares the file with its block reads and closes it when the last of them ends.
GInputStream* file_range_stream_new(std::shared_ptr<const platform::File> file, std::uint64_t first, std::uint64_t length,
                                    RangeReader reader = file_read_at());

}  // namespace shell
