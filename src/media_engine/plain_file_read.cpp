/*
 * Reads a byte range through an ordinary file handle, the way the mapped-file cache answers when
 * mapping or copying from a mapping fails. The size found at opening bounds both the limit check
 * and the buffer, and the read loop then settles how many bytes are really returned. Failures come
 * back as error texts.
 */
#include "media_engine/plain_file_read.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>

#include <fmt/format.h>

#include "platform/file.h"

namespace media_engine {

std::string plain_read_error_text(platform::SystemError error) {
  return fmt::format("Gagal membaca byte: {}", platform::system_error_text(error));
}

std::string range_limit_error_text(std::uint64_t count, std::uint64_t max_bytes) {
  return fmt::format("Gagal membaca byte: the request asks for {} bytes, more than the {} MiB limit", count,
                     max_bytes / (1024 * 1024));
}

Result<std::vector<std::uint8_t>> read_plain_file_range(const std::string& path, std::uint64_t offset,
                                                        std::uint64_t length, std::uint64_t max_bytes) {
  // Only plain files: a FIFO or device has no length to bound the buffer and may never end.
  auto opened = platform::open_regular_file(path);
  if (!opened) return tl::unexpected(fmt::format("Gagal membuka file {}: {}", path, platform::system_error_text(opened.error())));
  platform::File& file = opened->file;
  if (auto positioned = file.seek_from_start(offset); !positioned) {
    return tl::unexpected(fmt::format("Gagal memposisikan seek: {}", platform::system_error_text(positioned.error())));
  }
  // Tested after the open and the seek, so an empty request still reports a file that cannot be
  // opened.
  if (length == 0) return std::vector<std::uint8_t>{};

  // An offset at or past the end leaves 0 and so an empty answer; size 100, offset 90 and length
  // 50 give 10 bytes.
  const std::uint64_t remaining = opened->size > offset ? opened->size - offset : 0;
  if (std::min(length, remaining) > max_bytes) return tl::unexpected(range_limit_error_text(std::min(length, remaining), max_bytes));
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(std::min(length, remaining)));
  } catch (const std::bad_alloc&) {
    return tl::unexpected(plain_read_error_text(platform::out_of_memory_error()));
  }
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto n = file.read(std::as_writable_bytes(std::span(buffer)).subspan(filled));
    if (!n) return tl::unexpected(plain_read_error_text(n.error()));
    // The file ended earlier than its size promised; the resize below drops the unfilled tail.
    if (*n == 0) break;
    filled += *n;
  }
  buffer.resize(filled);
  return buffer;
}

}  // namespace media_engine
