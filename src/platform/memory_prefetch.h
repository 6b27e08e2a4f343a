#pragma once
// Asks the system to read ahead the pages of a range of this process's memory (typically a
// file mapping). Asynchronous and advisory: the result is ignored.
#include <cstddef>

namespace platform {

void prefetch_memory(const void* address, std::size_t length);

}  // namespace platform
