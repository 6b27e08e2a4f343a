#include "avio_source.h"

#include <cstdio>

#include "host_io.h"

int avio_read_packet(void* opaque, uint8_t* buffer, int size) {
  auto& ctx = *static_cast<VexiContext*>(opaque);
  if (size <= 0) return 0;
  const int count = host_read(ctx, buffer, ctx.read_position, size);
  // The host is not trusted: an answer above the size asked is as much a failure as -1.
  if (count < 0 || count > size) {
    ctx.read_failed = true;
    return AVERROR(EIO);
  }
  if (count == 0) return AVERROR_EOF;
  ctx.read_position += count;
  return count;
}

int64_t avio_seek(void* opaque, int64_t offset, int whence) {
  auto& ctx = *static_cast<VexiContext*>(opaque);
  if (whence & AVSEEK_SIZE) return ctx.file_size > 0 ? ctx.file_size : AVERROR(ENOSYS);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = ctx.read_position; break;
    case SEEK_END:
      if (ctx.file_size <= 0) return -1;
      base = ctx.file_size;
      break;
    default: return -1;
  }
  // Overflow-safe: both are within [0, 2^63) only after these checks.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  const int64_t target = base + offset;
  if (ctx.file_size > 0 && target > ctx.file_size) return -1;
  ctx.read_position = target;
  return target;
}
