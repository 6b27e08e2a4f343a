#pragma once
// Asks the system to back a range of this process's own memory (a large buffer about to be
// filled) with huge pages where it can, so that filling it takes a few faults instead of one
// per page. Advisory: the result is ignored, and a system without the advice does nothing.
#include <cstddef>

namespace platform {

void advise_huge_pages(void* address, std::size_t length);

}  // namespace platform
