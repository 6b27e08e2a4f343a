/*
 * Fills an anonymous memory file, seals it, and lets a receiver check its size and copy it out by
 * descriptor. create_with adds the seals only after the last write, because a sealed block accepts
 * no more. SharedMemoryBlock owns its descriptor and closes it, with -1 marking a moved-from
 * object, while the free functions only borrow the descriptor they are given.
 */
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
  // The block takes ownership before anything else can fail, so the early returns below close the
  // descriptor.
  SharedMemoryBlock block(fd);
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than asked, so each round resumes at written; an interrupted call
    // is simply repeated.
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

tl::expected<std::size_t, SystemError> shared_block_size(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return tl::unexpected(last_system_error());
  if (info.st_size < 0) return tl::unexpected(invalid_argument_error());
  return static_cast<std::size_t>(info.st_size);
}

tl::expected<void, SystemError> check_shared_block_holds(int descriptor, std::uint64_t size) {
  const auto held = shared_block_size(descriptor);
  if (!held) return tl::unexpected(held.error());
  if (*held < size) return tl::unexpected(invalid_argument_error());
  return {};
}

tl::expected<void, SystemError> read_shared_block(int descriptor, std::span<std::byte> target) {
  std::size_t filled = 0;
  while (filled < target.size()) {
    // The explicit offset matters when the descriptor shares its file position with the writer's:
    // create_with leaves that position at the end of the block, where a plain read would find
    // nothing.
    const ssize_t count = ::pread(descriptor, target.data() + filled, target.size() - filled, static_cast<off_t>(filled));
    if (count < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_system_error());
    }
    // Without this return the loop would spin forever, since filled no longer grows at the end of
    // the block.
    if (count == 0) return tl::unexpected(invalid_argument_error());  // the block is shorter
    filled += static_cast<std::size_t>(count);
  }
  return {};
}

}  // namespace platform
