// The same on every system: the open and the status behind it are each system's own.
#include "platform/file.h"

namespace platform {

tl::expected<RegularFile, SystemError> open_regular_file(const std::string& path) {
  auto file = File::open_read(path);
  if (!file) return tl::unexpected(file.error());
  auto status = file->status();
  if (!status) return tl::unexpected(status.error());
  if (!status->is_regular) return tl::unexpected(not_a_regular_file_error(*status));
  return RegularFile{std::move(*file), status->size};
}

}  // namespace platform
