#pragma once
// The machine's memory figures and the mapped-file cache's budget derived from free memory.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/system_memory.h"

namespace media_engine {

inline constexpr std::uint64_t BUDGET_RESERVE_BYTES = 1'500'000'000;

struct SystemMemoryInfo {
  std::uint64_t total_ram_bytes = 0;
  std::uint64_t free_ram_bytes = 0;
  std::uint64_t used_ram_bytes = 0;
  std::uint32_t ram_load_pct = 0;
  std::uint64_t dynamic_cache_budget_bytes = 0;
  std::uint64_t cpu_cores = 0;
  std::string os_name;

  bool operator==(const SystemMemoryInfo&) const = default;
};

// A quarter of free memory, or three quarters of the free memory above the reserve when that
// is more: equal to both at 2.25 GB free, so the budget never falls as free memory grows.
std::uint64_t cache_budget_for_free_memory(std::uint64_t free_bytes);

// The record for given system answers: `status` empty means the memory query failed.
SystemMemoryInfo system_memory_info_from(const std::optional<platform::MemoryStatus>& status,
                                         std::uint64_t reported_cores);

// Asks the system afresh on every call; never fails (fixed figures when the query fails).
SystemMemoryInfo probe_system_memory();

}  // namespace media_engine
