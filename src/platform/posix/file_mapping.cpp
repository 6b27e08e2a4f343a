/*
 * Maps a regular file read-only into memory and ties the mapping to one movable owner.
 * map_read_only checks the file and the length before it calls mmap, and the object it returns
 * unmaps through release, which the destructor and move assignment share. A null base_ with a zero
 * length_ is the empty state that release and a move leave behind.
 */
#include "platform/file_mapping.h"

#include <cerrno>
#include <limits>
#include <utility>

#include <sys/mman.h>

namespace platform {

tl::expected<FileMapping, SystemError> FileMapping::map_read_only(const File& file, std::uint64_t size) {
  // Only plain files map: a FIFO, socket, device or directory would fail or block later.
  auto status = file.status();
  if (!status) return tl::unexpected(status.error());
  if (!status->is_regular) return tl::unexpected(not_a_regular_file_error(*status));
  // mmap refuses a zero length, so a request for no bytes yields an empty mapping instead of an
  // error.
  if (size == 0) return FileMapping();
  if (size > std::numeric_limits<std::size_t>::max()) return tl::unexpected(SystemError{EOVERFLOW});
  const auto length = static_cast<std::size_t>(size);
  // The mapping stays valid after the descriptor is closed, so the result does not depend on the
  // lifetime of file.
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file.native_handle()), 0);
  if (base == MAP_FAILED) return tl::unexpected(last_system_error());
  return FileMapping(static_cast<const std::byte*>(base), length);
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
  if (base_ != nullptr) ::munmap(const_cast<std::byte*>(base_), length_);
  base_ = nullptr;
  length_ = 0;
}

}  // namespace platform
