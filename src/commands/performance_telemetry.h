#pragma once
// The telemetry answer: the system's memory figures and the mapped-file cache's statistics.
#include <string_view>

#include <nlohmann/json.hpp>

#include "media_engine/memory_probe.h"
#include "media_engine/mmap_cache.h"

namespace commands {

// Writes the member `os_name` into the `system` object.
void write_os_name_field(nlohmann::ordered_json& system, std::string_view os_name);

// {"system": {...}, "engine": {...}}, every object's keys in the records' field order.
nlohmann::ordered_json performance_telemetry_json(const media_engine::SystemMemoryInfo& system,
                                                  const media_engine::MmapCacheStats& engine);

// Probes the system, then takes the cache's statistics (which probe the budget afresh, so the
// two budgets may differ). Never fails.
nlohmann::ordered_json get_system_performance_telemetry(const media_engine::MmapCacheManager& cache);

}  // namespace commands
