// FFmpeg's custom I/O over the host source: reads through host_read, seeks within the file size.
#pragma once

#include "engine_context.h"

inline constexpr int kIoBufferSize = 524288;

// FFmpeg read callback: a failed host read marks ctx.read_failed and answers AVERROR(EIO);
// 0 bytes is the end of the file.
int avio_read_packet(void* opaque, uint8_t* buffer, int size);
// FFmpeg seek callback: never calls the host; refuses targets below 0 or beyond the file size.
int64_t avio_seek(void* opaque, int64_t offset, int whence);
