#include "platform/path_metadata.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {

namespace {

// Backup semantics let a directory open too. No access right is asked for, so an item locked by
// another process still answers.
tl::expected<PathMetadata, SystemError> read_metadata(const std::string& path, DWORD flags) {
  const HANDLE handle = ::CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return tl::unexpected(last_system_error());
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = ::GetFileInformationByHandle(handle, &info);
  const SystemError error = last_system_error();
  ::CloseHandle(handle);
  if (!ok) return tl::unexpected(error);
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // A link opened as itself is no directory, whatever it points to.
  const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  return PathMetadata{size, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link};
}

}  // namespace

tl::expected<PathMetadata, SystemError> read_path_metadata(const std::string& path) { return read_metadata(path, 0); }

tl::expected<PathMetadata, SystemError> read_item_metadata(const std::string& path) {
  return read_metadata(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool is_not_found_error(SystemError error) {
  return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
