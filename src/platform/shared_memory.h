#pragma once
// Anonymous shared memory passed between processes as a descriptor: one process fills a block and
// hands its descriptor over, the other maps it. The block lives while a descriptor or a mapping of
// it exists.
#include <cstddef>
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

// A read-only mapping of a block received from another process.
class SharedMemoryView {
 public:
  // Maps the first `size` bytes of the block behind `descriptor` (which stays open; the caller
  // closes it). A block shorter than `size` is refused, so reading the view never faults.
  static tl::expected<SharedMemoryView, SystemError> map(int descriptor, std::size_t size);

  SharedMemoryView(SharedMemoryView&& other) noexcept;
  SharedMemoryView& operator=(SharedMemoryView&& other) noexcept;
  SharedMemoryView(const SharedMemoryView&) = delete;
  SharedMemoryView& operator=(const SharedMemoryView&) = delete;
  ~SharedMemoryView();

  std::span<const std::byte> bytes() const { return {base_, size_}; }

 private:
  SharedMemoryView(const std::byte* base, std::size_t size) : base_(base), size_(size) {}
  const std::byte* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
