#pragma once
// The mapped-file cache: local media files mapped read-only, one mapping per path, kept near a
// budget derived from free memory by dropping the least recently used files. Serves byte ranges
// from the mappings, or from a plain positioned read when a file cannot be mapped, and starts
// the region prefetch that the seek pipeline asks for.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include "platform/shared_mutex.h"
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "media_engine/memory_probe.h"
#include "media_engine/result.h"
#include "platform/file_mapping.h"
#include "platform/thread_launch.h"

namespace media_engine {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;

// Bytes read ahead at the start of every newly mapped file.
inline constexpr std::uint64_t HEAD_PREFETCH_BYTES = 67'108'864;

// End of the region [offset, offset + length) cut at size, the sum taken without wrapping
// (a length up to 2^64 - 1 reaches the end of the file); offset < size.
constexpr std::uint64_t region_end(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return length >= size - offset ? size : offset + length;
}
// Distance between the bytes a page-touch worker reads.
inline constexpr std::uint64_t TOUCH_STRIDE_BYTES = 65'536;

class MappedFile {
 public:
  MappedFile(platform::FileMapping mapping, std::string path, MonotonicTime created);

  std::span<const std::byte> bytes() const { return mmap_.bytes(); }
  const std::string& path() const { return path_; }
  // The file's length when it was mapped; the mapping covers exactly these bytes.
  std::uint64_t size() const { return size_; }

  MonotonicTime last_access() const;
  void record_access(MonotonicTime now);

 private:
  platform::FileMapping mmap_;
  std::string path_;
  std::uint64_t size_;
  mutable platform::SharedMutex last_access_lock_;
  MonotonicTime last_access_;
};

struct MmapCacheStats {
  std::uint64_t cached_files_count = 0;
  std::uint64_t total_mapped_bytes = 0;
  std::uint64_t dynamic_cache_budget_bytes = 0;
  std::uint64_t total_reads_served = 0;
  std::uint64_t cache_hits = 0;
  std::uint64_t cache_misses = 0;
  std::uint64_t current_seek_epoch = 0;

  bool operator==(const MmapCacheStats&) const = default;
};

struct EvictionCandidate {
  std::string path;  // the table key
  MonotonicTime last_access;
  std::uint64_t size = 0;
};

// What the cache asks of its surroundings; tests replace them.
struct CacheSeams {
  std::function<MonotonicTime()> now = [] { return MonotonicClock::now(); };
  // The budget, asked at every new mapping and for the statistics.
  std::function<std::uint64_t()> cache_budget = [] { return probe_system_memory().dynamic_cache_budget_bytes; };
  // Starts a detached page-touch worker; false when no thread could be made.
  std::function<bool(std::function<void()>)> launch_thread = platform::launch_detached_thread;
};

class MmapCacheManager {
 public:
  MmapCacheManager();
  explicit MmapCacheManager(CacheSeams seams);
  MmapCacheManager(const MmapCacheManager&) = delete;
  MmapCacheManager& operator=(const MmapCacheManager&) = delete;

  // The mapping of path (mapped now when it is not in the table), or an English error text.
  Result<std::shared_ptr<MappedFile>> get_or_map(const std::string& path);

  // Bytes [offset, offset + length) of the file, cut at its end; from the mapping, or from a
  // plain read when the file cannot be mapped. The path passes the native path rule first.
  Result<std::vector<std::uint8_t>> read_range(const std::string& path, std::uint64_t offset, std::uint64_t length);

  // read_range of a path that has passed the native path rule already. A read that would answer
  // more than max_bytes (counted from the mapping's size, or from the open file's for a plain
  // read) is refused with range_limit_error_text before anything is copied.
  Result<std::vector<std::uint8_t>> read_normalised_range(const std::string& path, std::uint64_t offset,
                                                          std::uint64_t length,
                                                          std::uint64_t max_bytes = UINT64_MAX);

  // Asks the system to read the region ahead and starts a page-touch worker over it. True when
  // the region is being prefetched (or is empty), false when the request is stale (epoch older
  // than the current seek epoch) or starts outside the file.
  Result<bool> prefetch_region(const std::string& path, std::uint64_t offset, std::uint64_t length,
                               std::optional<std::uint64_t> epoch);

  // prefetch_region on the path after the native path rule.
  Result<bool> prefetch_region_normalised(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                          std::optional<std::uint64_t> epoch);

  MmapCacheStats snapshot_cache_stats() const;

  // Drops every entry; mappings still in use stay valid until their last user lets go.
  void clear_mapped_cache();

  // Drops the entry of one path (compared as get_or_map compares paths) and the entries of every
  // path below it, as for a folder that was removed; true when there was one.
  bool evict_path(const std::string& path);

  // Called on the dropping thread after every clear_mapped_cache and evict_path, whether an
  // entry was there or not: files handed on from range reads must be dropped as well. Set before
  // the cache is shared between threads.
  void set_drop_listener(std::function<void()> listener) { drop_listener_ = std::move(listener); }

  std::uint64_t current_seek_epoch() const { return current_seek_epoch_.load(); }
  // Raises the seek epoch by one and answers the new value.
  std::uint64_t advance_seek_epoch() { return current_seek_epoch_.fetch_add(1) + 1; }

 private:
  using Table = std::unordered_map<std::string, std::shared_ptr<MappedFile>>;

  static std::uint64_t sum_mapped_bytes(const Table& table);
  static std::vector<EvictionCandidate> collect_eviction_candidates(const Table& table);
  static EvictionCandidate next_eviction_candidate(const Table::value_type& entry);

  // The miss path; the caller holds files_lock_ exclusively.
  Result<std::shared_ptr<MappedFile>> map_and_insert(const std::string& path, const std::string& key);
  // Drops least recently used entries until `incoming` bytes fit; files_lock_ held exclusively.
  void evict_for(std::uint64_t incoming);

  CacheSeams seams_;
  mutable platform::SharedMutex files_lock_;
  Table files_;
  std::atomic<std::uint64_t> current_seek_epoch_{1};
  std::atomic<std::uint64_t> total_reads_served_{0};
  std::atomic<std::uint64_t> cache_hits_{0};
  std::atomic<std::uint64_t> cache_misses_{0};
  std::function<void()> drop_listener_;
};

// Asks the system to read ahead one range of this process's memory; the result is ignored.
void prefetch_virtual_memory(const void* address, std::size_t length);

// Work of one page-touch worker: its own reference to the mapping and the region [start, end).
struct PageTouchJob {
  std::optional<std::uint64_t> epoch;  // the request's epoch, if it gave one
  std::shared_ptr<MappedFile> file;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t epoch_snapshot = 0;  // the seek epoch read when the job was made
};

// Reads one byte every TOUCH_STRIDE_BYTES of the region so that its pages are resident. Skips a
// job whose epoch is older than its snapshot. Answers the number of bytes touched.
std::uint64_t warm_region_pages(const PageTouchJob& job);

}  // namespace media_engine
