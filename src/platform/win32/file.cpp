/*
 * Opens files for reading through Win32, tells what kind of object a handle names, and reads
 * either at the file pointer or at a given offset. A File owns its handle; -1 marks one that owns
 * nothing, which is what a move leaves behind. seek_from_start, seek and read share the handle's
 * one file pointer, while read_at borrows that pointer and puts it back. Failed calls come back as
 * system error codes, but the end of the data is a successful read of 0 bytes.
 */
#include "platform/file.h"

#include <cstdint>
#include <limits>
#include <utility>

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// File offsets are signed 64-bit here; a larger value would turn negative when cast to LONGLONG.
constexpr std::uint64_t max_offset = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
constexpr std::intptr_t invalid_handle = -1;  // INVALID_HANDLE_VALUE
// "An operation is not supported on a directory." (missing from mingw's headers)
constexpr int error_directory_not_supported = 336;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// One ReadFile asks for at most this much (its length is 32-bit).
constexpr std::size_t max_read_bytes = 1u << 30;

// A larger buffer is filled only in part: 3 GiB takes at least three reads, so callers must go by
// the returned count.
DWORD read_length(std::span<std::byte> buffer) {
  return static_cast<DWORD>(buffer.size() < max_read_bytes ? buffer.size() : max_read_bytes);
}

// The end of a pipe or of the file reads as 0 bytes, as on POSIX.
bool is_end_of_data(DWORD error) { return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE; }

}  // namespace

tl::expected<File, SystemError> File::open_read(const std::string& path) {
  // Backup semantics are not asked for: a directory does not open as a file. A named pipe
  // without a server fails at once instead of waiting.
  const HANDLE handle = ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return tl::unexpected(last_system_error());
  return File(reinterpret_cast<std::intptr_t>(handle));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, invalid_handle)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, assigning an object to itself would close the handle it is meant to keep.
  if (this != &other) {
    if (handle_ != invalid_handle) ::CloseHandle(handle_of(handle_));
    handle_ = std::exchange(other.handle_, invalid_handle);
  }
  return *this;
}

File::~File() {
  if (handle_ != invalid_handle) ::CloseHandle(handle_of(handle_));
}

tl::expected<FileStatus, SystemError> File::status() const {
  ::SetLastError(ERROR_SUCCESS);
  const DWORD type = ::GetFileType(handle_of(handle_));
  // FILE_TYPE_UNKNOWN can also be a valid answer, so the last error, cleared beforehand, tells a
  // failed query from it.
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != ERROR_SUCCESS) return tl::unexpected(last_system_error());
  if (type != FILE_TYPE_DISK) return FileStatus{0, false, false};  // a pipe, console or device
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(handle_), &info)) return tl::unexpected(last_system_error());
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size arrives in two 32-bit halves: high 1 and low 5 give 4294967301 bytes.
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return FileStatus{directory ? 0 : size, !directory, directory};
}

SystemError not_a_regular_file_error(const FileStatus& status) {
  return {status.is_directory ? error_directory_not_supported : ERROR_INVALID_FUNCTION};
}

tl::expected<void, SystemError> File::seek_from_start(std::uint64_t offset) {
  if (offset > max_offset) return tl::unexpected(invalid_argument_error());
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(handle_of(handle_), distance, nullptr, FILE_BEGIN)) return tl::unexpected(last_system_error());
  return {};
}

// Answers the resulting position counted from the start of the file, so an offset of 0 from the
// current position just reports where the pointer is.
tl::expected<std::uint64_t, SystemError> File::seek(std::int64_t offset, SeekOrigin origin) {
  const DWORD method = origin == SeekOrigin::start ? FILE_BEGIN : origin == SeekOrigin::current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(handle_of(handle_), distance, &position, method)) return tl::unexpected(last_system_error());
  return static_cast<std::uint64_t>(position.QuadPart);
}

// May return fewer bytes than the buffer holds; 0 means the end of the data or an empty buffer.
tl::expected<std::size_t, SystemError> File::read(std::span<std::byte> buffer) {
  DWORD read = 0;
  if (!::ReadFile(handle_of(handle_), buffer.data(), read_length(buffer), &read, nullptr)) {
    const DWORD error = ::GetLastError();
    if (is_end_of_data(error)) return 0;
    return tl::unexpected(SystemError{static_cast<int>(error)});
  }
  return read;
}

tl::expected<std::size_t, SystemError> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) const {
  if (offset > max_offset) return tl::unexpected(invalid_argument_error());
  // A positioned ReadFile on a synchronous handle moves the file pointer; it is put back.
  LARGE_INTEGER zero{}, position{};
  // Moving by zero from the current position only reads the pointer, so that it can be restored
  // afterwards.
  if (!::SetFilePointerEx(handle_of(handle_), zero, &position, FILE_CURRENT)) return tl::unexpected(last_system_error());
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const BOOL ok = ::ReadFile(handle_of(handle_), buffer.data(), read_length(buffer), &read, &where);
  // The error is taken before the pointer is restored, since that call could overwrite it.
  const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  ::SetFilePointerEx(handle_of(handle_), position, nullptr, FILE_BEGIN);
  if (!ok) {
    if (is_end_of_data(error)) return 0;
    return tl::unexpected(SystemError{static_cast<int>(error)});
  }
  return read;
}

}  // namespace platform
