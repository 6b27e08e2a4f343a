#include "platform/huge_pages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

void advise_huge_pages(void* address, std::size_t length) {
  if (address == nullptr || length == 0) return;
  // madvise wants a page-aligned start; the range is narrowed to the whole pages inside it so
  // that no neighbouring memory is touched by the advice.
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  const auto first = (start + page - 1) / page * page;
  const auto end = (start + length) / page * page;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace platform
