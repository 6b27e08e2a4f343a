// A whole file held in memory, served to the engine's host-read seam (the command-line tools).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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
