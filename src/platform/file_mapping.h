#pragma once
// Read-only mapping of a whole file. A zero-length file gets an empty mapping without any
// operating-system mapping object. The mapping stays valid after the file handle is closed.
#include <cstddef>
#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "platform/file.h"
#include "platform/system_error.h"

namespace platform {

class FileMapping {
 public:
  // Maps the first `size` bytes of `file` (its whole length). Only regular files map.
  static tl::expected<FileMapping, SystemError> map_read_only(const File& file, std::uint64_t size);

  FileMapping() = default;
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  std::span<const std::byte> bytes() const { return {base_, length_}; }

 private:
  FileMapping(const std::byte* base, std::size_t length) : base_(base), length_(length) {}
  void release();
  const std::byte* base_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace platform
