/*
 * Reports memory, processor count and system name from Win32 queries and fixed strings.
 */
#include "platform/system_memory.h"

#include <windows.h>

namespace platform {

std::optional<MemoryStatus> query_memory_status() {
  MEMORYSTATUSEX status{};
  static_assert(sizeof(status) == 64);
  // The call fails unless dwLength holds the structure's size beforehand.
  status.dwLength = sizeof(status);
  if (!::GlobalMemoryStatusEx(&status)) return std::nullopt;
  return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys, static_cast<std::uint32_t>(status.dwMemoryLoad)};
}

// Counts the processors of the current processor group, so at most 64.
std::uint64_t logical_processor_count() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

std::string os_name() { return "Windows (x86_64)"; }

std::string os_fallback_name() { return "windows"; }

}  // namespace platform
