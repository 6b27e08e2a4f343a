#include "commands/text_file_read.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include <fmt/format.h>

#include "platform/native_path.h"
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

tl::expected<std::string, std::string> read_text_file_native(std::string_view path) {
  const std::string p = platform::normalize_native_path(path);
  auto file = platform::File::open_read(p);
  if (!file) return tl::unexpected(read_failure(p, platform::system_error_text(file.error())));
  const auto status = file->status();
  if (!status) return tl::unexpected(read_failure(p, platform::system_error_text(status.error())));
  if (status->size > TEXT_FILE_MAX_BYTES) return tl::unexpected(too_large(p));

  // Read to the end rather than to the size seen above: the file may grow meanwhile, and
  // devices report no size. One byte past the bound tells that it was passed.
  std::string bytes(std::max<std::uint64_t>(status->size, 4096) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > TEXT_FILE_MAX_BYTES) return tl::unexpected(too_large(p));
      bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, TEXT_FILE_MAX_BYTES + 1));
    }
    const auto read = file->read(std::as_writable_bytes(std::span(bytes.data() + filled, bytes.size() - filled)));
    if (!read) return tl::unexpected(read_failure(p, platform::system_error_text(read.error())));
    if (*read == 0) break;
    filled += *read;
  }
  bytes.resize(filled);
  return decode_utf8_lossy(bytes);
}

}  // namespace commands
