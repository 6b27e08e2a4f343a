#include "platform/memory_prefetch.h"

#include <windows.h>

namespace platform {
namespace {

// PrefetchVirtualMemory exists from Windows 8 on; it is looked up in kernel32 at run time so that
// the program still starts where it is missing (the prefetch is then skipped).
struct MemoryRange {
  void* address;
  SIZE_T length;
};
using PrefetchVirtualMemoryFunction = BOOL(WINAPI*)(HANDLE, ULONG_PTR, MemoryRange*, ULONG);

PrefetchVirtualMemoryFunction resolve_prefetch_virtual_memory() {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<PrefetchVirtualMemoryFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "PrefetchVirtualMemory")));
}

}  // namespace

void prefetch_memory(const void* address, std::size_t length) {
  if (address == nullptr || length == 0) return;
  static const PrefetchVirtualMemoryFunction prefetch = resolve_prefetch_virtual_memory();
  if (prefetch == nullptr) return;
  MemoryRange range{const_cast<void*>(address), length};
  prefetch(::GetCurrentProcess(), 1, &range, 0);
}

}  // namespace platform
