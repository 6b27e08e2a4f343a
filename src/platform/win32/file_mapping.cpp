#include "platform/file_mapping.h"

#include <utility>

#include <windows.h>

namespace platform {

tl::expected<FileMapping, SystemError> FileMapping::map_read_only(const File& file, std::uint64_t size) {
  // Only plain files map: a pipe, console or device would fail or block later.
  auto status = file.status();
  if (!status) return tl::unexpected(status.error());
  if (!status->is_regular) return tl::unexpected(not_a_regular_file_error(*status));
  // A zero-length file cannot be mapped on Windows (ERROR_FILE_INVALID): it gets the empty mapping.
  if (size == 0) return FileMapping();
  const HANDLE handle = reinterpret_cast<HANDLE>(file.native_handle());
  const HANDLE section = ::CreateFileMappingW(handle, nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                                              static_cast<DWORD>(size), nullptr);
  if (section == nullptr) return tl::unexpected(last_system_error());
  void* base = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  const SystemError map_error = last_system_error();
  // The view keeps the section alive; its handle is not needed any more.
  ::CloseHandle(section);
  if (base == nullptr) return tl::unexpected(map_error);
  return FileMapping(static_cast<const std::byte*>(base), static_cast<std::size_t>(size));
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(std::exchange(other.length_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    release();
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

FileMapping::~FileMapping() { release(); }

void FileMapping::release() {
  if (base_ != nullptr) ::UnmapViewOfFile(base_);
  base_ = nullptr;
  length_ = 0;
}

}  // namespace platform
