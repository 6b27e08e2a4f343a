/*
 * Implements the move-only file handle over a POSIX descriptor. A handle of -1 marks an object
 * that owns nothing, which is how a moved-from file escapes a second close. The plain read and the
 * seeks share the descriptor's position, while read_at leaves it alone. Failures come back as
 * error values, not exceptions.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// off_t is signed, so a larger offset would turn negative in the cast.
constexpr std::uint64_t max_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

tl::expected<File, SystemError> File::open_read(const std::string& path) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from leaking into programs this process executes.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(last_system_error());
  return File(fd);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test, moving a file onto itself would close the descriptor and keep its stale
  // number.
  if (this != &other) {
    if (handle_ >= 0) ::close(descriptor(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(descriptor(handle_));
}

tl::expected<FileStatus, SystemError> File::status() const {
  struct stat st {};
  if (::fstat(descriptor(handle_), &st) != 0) return tl::unexpected(last_system_error());
  const bool regular = S_ISREG(st.st_mode);
  // Only a plain file reports its length; anything else answers 0.
  return FileStatus{regular ? static_cast<std::uint64_t>(st.st_size) : 0, regular, S_ISDIR(st.st_mode)};
}

SystemError not_a_regular_file_error(const FileStatus& status) {
  return {status.is_directory ? EISDIR : ENODEV};
}

tl::expected<void, SystemError> File::seek_from_start(std::uint64_t offset) {
  if (offset > max_offset) return tl::unexpected(invalid_argument_error());
  if (::lseek(descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) return tl::unexpected(last_system_error());
  return {};
}

tl::expected<std::uint64_t, SystemError> File::seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
  // A negative offset is valid from the current position or the end; lseek refuses a result before
  // the start.
  const off_t position = ::lseek(descriptor(handle_), static_cast<off_t>(offset), whence);
  if (position < 0) return tl::unexpected(last_system_error());
  return static_cast<std::uint64_t>(position);
}

tl::expected<std::size_t, SystemError> File::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t n = ::read(descriptor(handle_), buffer.data(), buffer.size());
    // A short count is returned as it is, so a caller that needs the whole buffer must loop until
    // 0.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return tl::unexpected(last_system_error());
  }
}

tl::expected<std::size_t, SystemError> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) const {
  if (offset > max_offset) return tl::unexpected(invalid_argument_error());
  for (;;) {
    const ssize_t n = ::pread(descriptor(handle_), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return tl::unexpected(last_system_error());
  }
}

}  // namespace platform
