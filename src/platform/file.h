#pragma once
// Read-only file handle: open, query, position and read. Never blocks on FIFOs or devices.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace platform {

struct FileStatus {
  std::uint64_t size = 0;
  bool is_regular = false;  // a plain file (not a directory, FIFO, socket or device)
  bool is_directory = false;
};

// The error for a file that is not a plain file: "Is a directory" for a directory, "No such
// device" for a FIFO, socket or device (what mapping one answers).
SystemError not_a_regular_file_error(const FileStatus& status);

class File {
 public:
  // Opens for reading only, sharing read, write and delete with other openers; non-blocking,
  // so opening a FIFO without a writer or a device returns at once.
  static tl::expected<File, SystemError> open_read(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  tl::expected<FileStatus, SystemError> status() const;

  // Positions the file at offset bytes from its start.
  tl::expected<void, SystemError> seek_from_start(std::uint64_t offset);

  enum class SeekOrigin { start, current, end };
  // Moves the position by `offset` from `origin` and answers the new position from the start.
  tl::expected<std::uint64_t, SystemError> seek(std::int64_t offset, SeekOrigin origin);

  // Reads at the current position; 0 at the end of the file. Interrupted reads are retried.
  tl::expected<std::size_t, SystemError> read(std::span<std::byte> buffer);

  // Reads at offset without moving the position; 0 at the end of the file.
  tl::expected<std::size_t, SystemError> read_at(std::uint64_t offset, std::span<std::byte> buffer) const;

  // The system's handle (a POSIX descriptor or a Windows HANDLE), for the mapping of this file.
  std::intptr_t native_handle() const { return handle_; }

 private:
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// A plain file opened for reading, with its length at opening time.
struct RegularFile {
  File file;
  std::uint64_t size = 0;
};

// Opens the path without blocking and checks that it is a plain file before anything reads it:
// a FIFO, socket or device is refused with not_a_regular_file_error instead of blocking the
// caller or never ending. Every file the host serves or reads whole goes through here.
tl::expected<RegularFile, SystemError> open_regular_file(const std::string& path);

}  // namespace platform
