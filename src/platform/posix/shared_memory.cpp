#include "platform/shared_memory.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

tl::expected<SharedMemoryBlock, SystemError> SharedMemoryBlock::create_with(const char* name,
                                                                            std::span<const std::byte> bytes) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return tl::unexpected(last_system_error());
  SharedMemoryBlock block(fd);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_system_error());
    }
    written += static_cast<std::size_t>(count);
  }
  // The receiver maps the block: sealed, its length can no longer change under that mapping.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return tl::unexpected(last_system_error());
  }
  return block;
}

SharedMemoryBlock::SharedMemoryBlock(SharedMemoryBlock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SharedMemoryBlock& SharedMemoryBlock::operator=(SharedMemoryBlock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SharedMemoryBlock::~SharedMemoryBlock() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<SharedMemoryView, SystemError> SharedMemoryView::map(int descriptor, std::size_t size) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return tl::unexpected(last_system_error());
  if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) < size) return tl::unexpected(invalid_argument_error());
  if (size == 0) return SharedMemoryView(nullptr, 0);
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, descriptor, 0);
  if (base == MAP_FAILED) return tl::unexpected(last_system_error());
  return SharedMemoryView(static_cast<const std::byte*>(base), size);
}

SharedMemoryView::SharedMemoryView(SharedMemoryView&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemoryView& SharedMemoryView::operator=(SharedMemoryView&& other) noexcept {
  if (this != &other) {
    if (base_ != nullptr) ::munmap(const_cast<std::byte*>(base_), size_);
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SharedMemoryView::~SharedMemoryView() {
  if (base_ != nullptr) ::munmap(const_cast<std::byte*>(base_), size_);
}

}  // namespace platform
