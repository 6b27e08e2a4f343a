// A whole file held in memory, served to the engine's host-read seam (the command-line tools).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "native_source.h"
#include "vexi_api.h"

struct MemorySource {
  std::vector<uint8_t> bytes;

  static int read(void* user, uint8_t* destination, int64_t offset, int size) {
    const auto& self = *static_cast<MemorySource*>(user);
    const auto length = static_cast<int64_t>(self.bytes.size());
    if (offset < 0 || offset >= length) return 0;
    const int count = static_cast<int>(std::min<int64_t>(size, length - offset));
    std::memcpy(destination, self.bytes.data() + offset, static_cast<size_t>(count));
    return count;
  }
};

/** A context that reads `source` through the host-read seam, opened; `result` is vexi_open's answer. */
inline VexiContext* open_memory_context(MemorySource& source, int& result) {
  VexiContext* ctx = vexi_create();
  HostSource host;
  host.read = &MemorySource::read;
  host.user = &source;
  vexi_native_set_source(ctx, &host);
  const auto size = static_cast<uint64_t>(source.bytes.size());
  vexi_set_file_size(ctx, static_cast<uint32_t>(size & 0xffffffffu), static_cast<uint32_t>(size >> 32));
  result = vexi_open(ctx);
  return ctx;
}
