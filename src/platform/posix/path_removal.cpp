#include "platform/path_removal.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

tl::expected<void, SystemError> clear_read_only_mark(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return tl::unexpected(last_system_error());
  // Read-only here means no write permission for anyone; a directory like that refuses the
  // removal of its entries.
  if (S_ISLNK(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) return {};
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return tl::unexpected(last_system_error());
  return {};
}

tl::expected<void, SystemError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return tl::unexpected(last_system_error());
  return {};
}

tl::expected<void, SystemError> remove_directory_tree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return tl::unexpected(SystemError{error.value()});
  return {};
}

}  // namespace platform
