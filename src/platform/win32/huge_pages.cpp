#include "platform/huge_pages.h"

namespace platform {

// Windows backs ordinary allocations with large pages only for privileged processes that ask at
// allocation time; there is no advice for memory already allocated.
void advise_huge_pages(void*, std::size_t) {}

}  // namespace platform
