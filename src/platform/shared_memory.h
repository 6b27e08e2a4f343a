#pragma once
// Anonymous shared memory passed between processes as a descriptor: one process fills a block and
// hands its descriptor over, the other maps it. The block lives while a descriptor or a mapping of
// it exists.
#include <cstddef>
#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace platform {

// An owned descriptor of a shared-memory block.
class SharedMemoryBlock {
 public:
  // A new block holding a copy of `bytes`; `name` shows in the process's descriptor list.
  static tl::expected<SharedMemoryBlock, SystemError> create_with(const char* name, std::span<const std::byte> bytes);

  SharedMemoryBlock(SharedMemoryBlock&& other) noexcept;
  SharedMemoryBlock& operator=(SharedMemoryBlock&& other) noexcept;
  SharedMemoryBlock(const SharedMemoryBlock&) = delete;
  SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;
  ~SharedMemoryBlock();

  int descriptor() const { return fd_; }

 private:
  explicit SharedMemoryBlock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The length of the block behind `descriptor`.
tl::expected<std::size_t, SystemError> shared_block_size(int descriptor);

// Succeeds when the block behind `descriptor` holds at least `size` bytes. A reader checks this
// before it allocates `size` bytes for the block, so a block holding less than its message says
// allocates nothing.
tl::expected<void, SystemError> check_shared_block_holds(int descriptor, std::uint64_t size);

// Reads the first `target.size()` bytes of the block behind `descriptor` (another process's; the
// caller keeps and closes the descriptor) into `target`. A block shorter than that is refused.
// A positioned read rather than a mapping: the bytes are copied once either way, and a read sets
// up and tears down no page tables.
tl::expected<void, SystemError> read_shared_block(int descriptor, std::span<std::byte> target);

}  // namespace platform
