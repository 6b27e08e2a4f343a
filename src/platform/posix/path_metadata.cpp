/*
 * Reads a path's size and directory flag, either through symlinks with stat or of the link itself
 * with lstat, and classifies errors that mean absence.
 */
#include "platform/path_metadata.h"

#include <cerrno>

#include <sys/stat.h>

namespace platform {

tl::expected<PathMetadata, SystemError> read_path_metadata(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return tl::unexpected(last_system_error());
  return PathMetadata{static_cast<std::uint64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

tl::expected<PathMetadata, SystemError> read_item_metadata(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return tl::unexpected(last_system_error());
  return PathMetadata{static_cast<std::uint64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

// ENOTDIR arises when a middle component is not a directory, as in "file.txt/b", so nothing can
// exist at that path.
bool is_not_found_error(SystemError error) { return error.code == ENOENT || error.code == ENOTDIR; }

}  // namespace platform
