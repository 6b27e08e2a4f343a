#include "platform/path_removal.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

tl::expected<std::string, SystemError> resolve_item_path(const std::string& path) {
  if (path.empty()) return tl::unexpected(invalid_argument_error());
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return tl::unexpected(SystemError{error.value()});
  // lexically_normal folds "." and ".." and leaves a trailing separator as an empty last
  // component ("/a/link/" and "/a/link/x/.." both become "/a/link/"): drop it, so that the link
  // itself is the last component.
  fs::path normal = absolute.lexically_normal();
  if (normal == normal.root_path()) return normal.string();  // the root folder: no parent to resolve
  if (!normal.has_filename()) normal = normal.parent_path();
  const fs::path name = normal.filename();
  const fs::path parent = fs::weakly_canonical(normal.parent_path(), error);
  if (error) return tl::unexpected(SystemError{error.value()});
  return (parent / name).string();
}

tl::expected<void, SystemError> clear_read_only_mark(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return tl::unexpected(last_system_error());
  // Read-only here means no write permission for anyone; a directory like that refuses the
  // removal of its entries.
  if (S_ISLNK(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) return {};
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return tl::unexpected(last_system_error());
  return {};
}

bool is_root_path(const std::string& path) {
  const fs::path normal = fs::path(path).lexically_normal();
  return normal == normal.root_path();
}

tl::expected<void, SystemError> remove_path(const std::string& path, RemovalDepth depth) {
  if (is_root_path(path)) return tl::unexpected(invalid_argument_error());
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return tl::unexpected(last_system_error());
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return tl::unexpected(last_system_error());
    return {};
  }
  if (depth == RemovalDepth::item) {
    if (::rmdir(path.c_str()) != 0) return tl::unexpected(last_system_error());
    return {};
  }
  // remove_all looks at every entry without following links: a link inside is removed as a link.
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return tl::unexpected(SystemError{error.value()});
  return {};
}

}  // namespace platform
