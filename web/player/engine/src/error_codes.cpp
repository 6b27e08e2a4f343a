#include "error_codes.h"

#include <cerrno>
#include <iterator>

extern "C" {
#include <libavutil/error.h>
}

namespace {

struct ErrnoMapping {
  int local;
  int linux_number;
};

// The local C library's numbers next to Linux's, for the errno values FFmpeg's I/O and demuxers
// use. ENXIO is left out: its Linux number is the "try again" code.
constexpr ErrnoMapping kErrnoTable[] = {
    {EPERM, 1},   {ENOENT, 2},   {EINTR, 4},   {EIO, 5},        {E2BIG, 7},
    {EBADF, 9},   {ENOMEM, 12},  {EACCES, 13}, {EFAULT, 14},    {EBUSY, 16},     {EEXIST, 17},
    {ENODEV, 19}, {ENOTDIR, 20}, {EISDIR, 21}, {EINVAL, 22},    {EMFILE, 24},    {EFBIG, 27},
    {ENOSPC, 28}, {ESPIPE, 29},  {EROFS, 30},  {EPIPE, 32},     {EDOM, 33},      {ERANGE, 34},
    {ENOSYS, 38}, {ENOTSUP, 95}, {EOVERFLOW, 75}, {ETIMEDOUT, 110}, {ECONNRESET, 104},
};

}  // namespace

int normalize_error(int averror) {
  if (averror >= 0) return averror;
  if (averror == AVERROR(EAGAIN)) return kVexiTryAgain;
  // FFmpeg's bare -1 (a generic failure, not an errno) passes as it is: under emscripten errno 1
  // is another error than EPERM.
  if (averror == -1) return -1;
  // System errors are small negative numbers; FFmpeg's own codes are negative four-character tags.
  if (averror > -4096) {
    const int local = -averror;
    for (const auto& m : kErrnoTable) {
      if (m.local == local) return -m.linux_number;
    }
  }
  return averror;
}
