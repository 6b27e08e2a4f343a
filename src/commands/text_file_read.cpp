#include "commands/text_file_read.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include <fmt/format.h>

#include "commands/utf8_lossy.h"
#include "platform/file.h"

namespace commands {
namespace {

std::string read_failure(const std::string& path, std::string_view reason) {
  return fmt::format("Gagal membaca file {}: {}", path, reason);
}

std::string too_large(const std::string& path) {
  return read_failure(path, fmt::format("the file is larger than {} MiB", TEXT_FILE_MAX_BYTES / (1024 * 1024)));
}

}  // namespace

tl::expected<std::string, std::string> read_text_file_native(const std::string& p) {
  // Plain files only, as every other reader: a FIFO opened without blocking reads as empty, and
  // a device may never end.
  auto opened = platform::open_regular_file(p);
  if (!opened) return tl::unexpected(read_failure(p, platform::system_error_text(opened.error())));
  if (opened->size > TEXT_FILE_MAX_BYTES) return tl::unexpected(too_large(p));
  platform::File& file = opened->file;

  // Read to the end rather than to the size seen above: the file may grow meanwhile. One byte
  // past the bound tells that it was passed.
  std::string bytes(std::max<std::uint64_t>(opened->size, 4096) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > TEXT_FILE_MAX_BYTES) return tl::unexpected(too_large(p));
      bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, TEXT_FILE_MAX_BYTES + 1));
    }
    const auto read = file.read(std::as_writable_bytes(std::span(bytes.data() + filled, bytes.size() - filled)));
    if (!read) return tl::unexpected(read_failure(p, platform::system_error_text(read.error())));
    if (*read == 0) break;
    filled += *read;
  }
  bytes.resize(filled);
  return decode_utf8_lossy(bytes);
}

}  // namespace commands
