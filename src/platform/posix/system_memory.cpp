/*
 * Reports memory size and load, the number of online processors and the system's name.
 * query_memory_status takes both memory figures from /proc/meminfo when both are there, and
 * otherwise takes both from sysinfo, so one result never mixes the two sources. load_percent turns
 * either pair into a percentage.
 */
#include "platform/system_memory.h"

#include <cstdio>
#include <cstring>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/format.h>

namespace platform {
namespace {

// The flags tell a figure that was absent from one that was reported as zero.
struct MeminfoFigures {
  std::uint64_t total_kib = 0;
  std::uint64_t available_kib = 0;
  bool has_total = false;
  bool has_available = false;
};

MeminfoFigures read_proc_meminfo() {
  MeminfoFigures figures;
  // The "e" mode opens the file close-on-exec, so a program started meanwhile from another thread
  // does not inherit it.
  std::FILE* file = std::fopen("/proc/meminfo", "re");
  if (file == nullptr) return figures;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long value = 0;
    // The blank in the format matches a run of spaces of whatever length, so the column padding in
    // the file does not matter.
    if (std::sscanf(line, "MemTotal: %llu kB", &value) == 1) {
      figures.total_kib = value;
      figures.has_total = true;
    } else if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
      figures.available_kib = value;
      figures.has_available = true;
    }
  }
  std::fclose(file);
  return figures;
}

// The result is cut to a whole number from 0 to 100: a total of 8000 with 2000 available gives
// 6000 * 100 / 8000 = 75. A zero total answers 0 and avoids the division.
std::uint32_t load_percent(std::uint64_t total, std::uint64_t available) {
  if (total == 0) return 0;
  // More available than total would wrap the unsigned subtraction, so it counts as nothing used.
  const std::uint64_t used = available >= total ? 0 : total - available;
  // Divide first when the product could overflow.
  const std::uint64_t percent = used > UINT64_MAX / 100 ? used / (total / 100) : used * 100 / total;
  return static_cast<std::uint32_t>(percent > 100 ? 100 : percent);
}

}  // namespace

std::optional<MemoryStatus> query_memory_status() {
  // MemAvailable is the kernel's estimate of memory that can be had without swapping; the
  // sysinfo figures (free only, page cache not counted) serve when it is missing.
  const MeminfoFigures meminfo = read_proc_meminfo();
  if (meminfo.has_total && meminfo.has_available) {
    MemoryStatus status;
    status.total_bytes = meminfo.total_kib * 1024;
    status.available_bytes = meminfo.available_kib * 1024;
    status.load_percent = load_percent(status.total_bytes, status.available_bytes);
    return status;
  }
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  MemoryStatus status;
  // sysinfo counts in units of mem_unit bytes. Widening first keeps the product in 64 bits even
  // where unsigned long has 32.
  status.total_bytes = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
  status.available_bytes = static_cast<std::uint64_t>(info.freeram) * info.mem_unit;
  status.load_percent = load_percent(status.total_bytes, status.available_bytes);
  return status;
}

std::uint64_t logical_processor_count() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 on failure, which becomes 0, so callers must take 0 as unknown.
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::string os_name() {
  struct utsname names {};
  if (::uname(&names) != 0) return "Linux";
  return fmt::format("{} ({})", names.sysname, names.machine);
}

std::string os_fallback_name() { return "linux"; }

}  // namespace platform
