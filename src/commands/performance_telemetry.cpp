/*
 * Builds the telemetry JSON from a fresh memory probe and a snapshot of the cache statistics.
 * Gathering the figures is kept apart from laying them out, so the layout function works on any
 * pair of records. ordered_json keeps insertion order, so the order of the assignments is the
 * order of the keys in the answer.
 */
#include "commands/performance_telemetry.h"

#include <string>

namespace commands {

void write_os_name_field(nlohmann::ordered_json& system, std::string_view os_name) {
  system["os_name"] = std::string(os_name);
}

nlohmann::ordered_json performance_telemetry_json(const media_engine::SystemMemoryInfo& system,
                                                  const media_engine::MmapCacheStats& engine) {
  nlohmann::ordered_json system_json = nlohmann::ordered_json::object();
  system_json["total_ram_bytes"] = system.total_ram_bytes;
  system_json["free_ram_bytes"] = system.free_ram_bytes;
  system_json["used_ram_bytes"] = system.used_ram_bytes;
  system_json["ram_load_pct"] = system.ram_load_pct;
  // The engine object has a key of the same name, filled from the cache's own record; the two stay
  // distinct because each sits in its own nested object.
  system_json["dynamic_cache_budget_bytes"] = system.dynamic_cache_budget_bytes;
  system_json["cpu_cores"] = system.cpu_cores;
  write_os_name_field(system_json, system.os_name);

  nlohmann::ordered_json engine_json = nlohmann::ordered_json::object();
  engine_json["cached_files_count"] = engine.cached_files_count;
  engine_json["total_mapped_bytes"] = engine.total_mapped_bytes;
  engine_json["dynamic_cache_budget_bytes"] = engine.dynamic_cache_budget_bytes;
  engine_json["total_reads_served"] = engine.total_reads_served;
  engine_json["cache_hits"] = engine.cache_hits;
  engine_json["cache_misses"] = engine.cache_misses;
  engine_json["current_seek_epoch"] = engine.current_seek_epoch;

  nlohmann::ordered_json telemetry = nlohmann::ordered_json::object();
  // Moved because the finished object is not needed again, which avoids a deep copy.
  telemetry["system"] = std::move(system_json);
  telemetry["engine"] = std::move(engine_json);
  return telemetry;
}

nlohmann::ordered_json get_system_performance_telemetry(const media_engine::MmapCacheManager& cache) {
  const media_engine::SystemMemoryInfo system = media_engine::probe_system_memory();
  return performance_telemetry_json(system, cache.snapshot_cache_stats());
}

}  // namespace commands
