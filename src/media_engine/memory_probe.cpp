/*
 * Builds one record from the platform's memory and processor answers. probe_system_memory gathers
 * them afresh, and system_memory_info_from settles the fallbacks and derives the cache budget.
 * When the memory query fails, all the memory figures are replaced together, so they stay
 * consistent with each other; the core count falls back on its own.
 */
#include "media_engine/memory_probe.h"

#include <algorithm>

namespace media_engine {
namespace {

constexpr std::uint64_t DEFAULT_CPU_CORES = 8;
constexpr std::uint64_t FALLBACK_TOTAL_RAM_BYTES = 17'179'869'184;   // 16 GiB
constexpr std::uint64_t FALLBACK_FREE_RAM_BYTES = 8'589'934'592;     // 8 GiB
constexpr std::uint32_t FALLBACK_RAM_LOAD_PCT = 50;
constexpr std::uint64_t FALLBACK_CACHE_BUDGET_BYTES = 4'294'967'296; // 4 GiB

}  // namespace

std::uint64_t cache_budget_for_free_memory(std::uint64_t free_bytes) {
  const std::uint64_t quarter = free_bytes / 4;
  // Leaving here keeps the unsigned subtraction below from wrapping.
  if (free_bytes <= BUDGET_RESERVE_BYTES) return quarter;
  // floor(3x / 4) as 3·(x / 4) + 3·(x % 4) / 4, which cannot overflow.
  const std::uint64_t above = free_bytes - BUDGET_RESERVE_BYTES;
  const std::uint64_t three_quarters_above = 3 * (above / 4) + 3 * (above % 4) / 4;
  // At 2 GB free the quarter wins, 500 MB against 375 MB; at 4 GB the other share does, 1.875 GB
  // against 1 GB.
  return std::max(quarter, three_quarters_above);
}

SystemMemoryInfo system_memory_info_from(const std::optional<platform::MemoryStatus>& status,
                                         std::uint64_t reported_cores) {
  SystemMemoryInfo info;
  info.cpu_cores = reported_cores == 0 ? DEFAULT_CPU_CORES : reported_cores;
  // A total of zero counts as a failed query.
  if (!status || status->total_bytes == 0) {
    info.total_ram_bytes = FALLBACK_TOTAL_RAM_BYTES;
    info.free_ram_bytes = FALLBACK_FREE_RAM_BYTES;
    info.used_ram_bytes = FALLBACK_TOTAL_RAM_BYTES - FALLBACK_FREE_RAM_BYTES;
    info.ram_load_pct = FALLBACK_RAM_LOAD_PCT;
    info.dynamic_cache_budget_bytes = FALLBACK_CACHE_BUDGET_BYTES;
    info.os_name = platform::os_fallback_name();
    return info;
  }
  info.total_ram_bytes = status->total_bytes;
  info.free_ram_bytes = status->available_bytes;
  // Available memory above the total gives zero used bytes instead of a wrapped, huge number.
  info.used_ram_bytes = status->available_bytes > status->total_bytes ? 0 : status->total_bytes - status->available_bytes;
  info.ram_load_pct = std::min<std::uint32_t>(status->load_percent, 100);
  info.dynamic_cache_budget_bytes = cache_budget_for_free_memory(status->available_bytes);
  info.os_name = platform::os_name();
  return info;
}

SystemMemoryInfo probe_system_memory() {
  return system_memory_info_from(platform::query_memory_status(), platform::logical_processor_count());
}

}  // namespace media_engine
