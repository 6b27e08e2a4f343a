#include "platform/path_removal.h"

#include <filesystem>
#include <system_error>

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

tl::expected<void, SystemError> failure() { return tl::unexpected(last_system_error()); }

// Clears FILE_ATTRIBUTE_READONLY, which makes DeleteFileW refuse a file; on a link the mark of
// the link itself is changed (SetFileAttributesW does not follow it).
bool clear_read_only(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
}

// Removes one item found while walking a tree: a directory that is no link with everything in
// it, a directory link (a junction or symbolic link) as the link only, a file as the file.
tl::expected<void, SystemError> remove_tree_item(const std::wstring& path, DWORD attributes) {
  clear_read_only(path, attributes);
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (directory && !link) {
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return failure();
    do {
      const std::wstring_view name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if (auto removed = remove_tree_item(path + L"\\" + entry.cFileName, entry.dwFileAttributes); !removed) {
        ::FindClose(find);
        return removed;
      }
    } while (::FindNextFileW(find, &entry));
    const DWORD end = ::GetLastError();
    ::FindClose(find);
    if (end != ERROR_NO_MORE_FILES) return tl::unexpected(SystemError{static_cast<int>(end)});
  }
  if (directory ? !::RemoveDirectoryW(path.c_str()) : !::DeleteFileW(path.c_str())) return failure();
  return {};
}

}  // namespace

tl::expected<void, SystemError> clear_read_only_mark(const std::string& path) {
  const std::wstring wide = widen(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure();
  if (!clear_read_only(wide, attributes)) return failure();
  return {};
}

bool is_root_path(const std::string& path) {
  const std::filesystem::path normal = std::filesystem::path(widen(path)).lexically_normal();
  return normal == normal.root_path();
}

tl::expected<void, SystemError> remove_path(const std::string& path, RemovalDepth depth) {
  if (is_root_path(path)) return tl::unexpected(invalid_argument_error());
  const std::wstring wide = widen(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure();
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (directory && !link && depth == RemovalDepth::tree) return remove_tree_item(wide, attributes);
  // A link to a directory is a directory entry: RemoveDirectoryW removes the link, not the target.
  if (directory ? !::RemoveDirectoryW(wide.c_str()) : !::DeleteFileW(wide.c_str())) return failure();
  return {};
}

tl::expected<std::string, SystemError> resolve_item_path(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return tl::unexpected(invalid_argument_error());
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(widen(path)), error);
  if (error) return tl::unexpected(SystemError{error.value()});
  // "." and ".." fold and a trailing separator drops, so that a link named by the path ("link\",
  // "link\.", "link\x\..") is the last component and stays the item.
  fs::path normal = absolute.lexically_normal();
  if (normal == normal.root_path()) return narrow(normal.native());  // a drive's root: no parent to resolve
  if (!normal.has_filename()) normal = normal.parent_path();
  const fs::path name = normal.filename();
  const fs::path parent = fs::weakly_canonical(normal.parent_path(), error);
  if (error) return tl::unexpected(SystemError{error.value()});
  return narrow((parent / name).native());
}

}  // namespace platform
