/*
 * Returns the size field of the path's metadata; a failed read becomes an error text that holds
 * the path and the system's reason.
 */
#include "commands/file_size.h"

#include <fmt/format.h>

#include "platform/path_metadata.h"

namespace commands {

tl::expected<std::uint64_t, std::string> get_file_size_native(const std::string& p) {
  const auto metadata = platform::read_path_metadata(p);
  if (!metadata)
    return tl::unexpected(fmt::format("Gagal membaca metadata {}: {}", p, platform::system_error_text(metadata.error())));
  return metadata->size;
}

}  // namespace commands
