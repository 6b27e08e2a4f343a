#include "commands/file_range_read.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/native_path.h"
#include "platform/path_metadata.h"

namespace commands {

tl::expected<std::vector<std::uint8_t>, std::string> read_file_range_native(media_engine::MmapCacheManager& cache,
                                                                             std::string_view path, std::uint64_t offset,
                                                                             std::uint64_t length) {
  if (length > RANGE_READ_MAX_BYTES) {
    // Only the bytes up to the end of the file count; a status that cannot be read is left to
    // the read itself to report.
    if (const auto metadata = platform::read_path_metadata(platform::normalize_native_path(path))) {
      const std::uint64_t answered = offset >= metadata->size ? 0 : std::min(length, metadata->size - offset);
      if (answered > RANGE_READ_MAX_BYTES)
        return tl::unexpected(fmt::format("Gagal membaca byte: the request asks for {} bytes, more than the {} MiB limit",
                                          answered, RANGE_READ_MAX_BYTES / (1024 * 1024)));
    }
  }
  return cache.read_range(std::string(path), offset, length);
}

}  // namespace commands
