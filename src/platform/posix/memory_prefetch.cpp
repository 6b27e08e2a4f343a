#include "platform/memory_prefetch.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

void prefetch_memory(const void* address, std::size_t length) {
  if (address == nullptr || length == 0) return;
  // madvise wants a page-aligned start; widen the range down to the page boundary.
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  const auto aligned = start - start % page;
  ::madvise(reinterpret_cast<void*>(aligned), length + (start - aligned), MADV_WILLNEED);
}

}  // namespace platform
