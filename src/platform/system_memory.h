#pragma once
// Physical-memory figures, processor count and the system's name.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  std::uint32_t load_percent = 0;  // memory in use, 0 to 100
};

// Empty when the system's memory query fails.
std::optional<MemoryStatus> query_memory_status();

// Logical processors the system reports; 0 when it reports none.
std::uint64_t logical_processor_count();

// "Linux (x86_64)" and the like.
std::string os_name();

// The short name used when the memory query fails ("linux").
std::string os_fallback_name();

}  // namespace platform
