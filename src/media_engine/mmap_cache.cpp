#include "media_engine/mmap_cache.h"

#include <algorithm>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "platform/native_path.h"
#include "media_engine/plain_file_read.h"
#include "platform/file.h"
#include "platform/huge_pages.h"
#include "platform/mapped_read_guard.h"
#include "platform/memory_prefetch.h"
#include "platform/path_key.h"
#include "platform/system_error.h"

namespace media_engine {
namespace {

// Answers from this size on get their fresh buffer advised onto huge pages (a 16 MiB range read
// took a third of the CPU time with them); a smaller one rarely holds a whole aligned huge page.
constexpr std::uint64_t HUGE_PAGE_ADVICE_BYTES = 4ull << 20;

struct MappedCopy {
  std::vector<std::uint8_t>* destination;  // empty, with room for the whole copy
  const std::byte* source;
  std::size_t length;
};

// Appends into reserved room, so nothing is allocated (and nothing can leak) if a fault abandons
// the copy half-way; the vector then stays empty. Appending also spares a zero-fill pass.
void copy_mapped_bytes(void* context) {
  const auto* copy = static_cast<const MappedCopy*>(context);
  const auto* first = reinterpret_cast<const std::uint8_t*>(copy->source);
  copy->destination->insert(copy->destination->end(), first, first + copy->length);
}

}  // namespace

MappedFile::MappedFile(platform::FileMapping mapping, std::string path, MonotonicTime created)
    : mmap_(std::move(mapping)), path_(std::move(path)), size_(mmap_.bytes().size()), last_access_(created) {}

MonotonicTime MappedFile::last_access() const {
  std::shared_lock lock(last_access_lock_);
  return last_access_;
}

void MappedFile::record_access(MonotonicTime now) {
  std::unique_lock lock(last_access_lock_);
  last_access_ = now;
}

MmapCacheManager::MmapCacheManager() : MmapCacheManager(CacheSeams{}) {}

MmapCacheManager::MmapCacheManager(CacheSeams seams) : seams_(std::move(seams)) {
  if (!seams_.launch_thread) seams_.launch_thread = platform::launch_detached_thread;
  // Installed now, after the host's own fault handlers, so that faults outside a guarded read
  // still reach them.
  platform::install_mapped_read_guard();
}

Result<std::shared_ptr<MappedFile>> MmapCacheManager::get_or_map(const std::string& path) {
  const std::string key = platform::comparable_path_key(path);
  {
    std::shared_lock table(files_lock_);
    if (auto found = files_.find(key); found != files_.end()) {
      found->second->record_access(seams_.now());
      cache_hits_.fetch_add(1);
      return found->second;
    }
  }
  cache_misses_.fetch_add(1);
  std::unique_lock table(files_lock_);
  if (auto found = files_.find(key); found != files_.end()) {
    // Another thread mapped it between the two looks.
    found->second->record_access(seams_.now());
    return found->second;
  }
  return map_and_insert(path, key);
}

Result<std::shared_ptr<MappedFile>> MmapCacheManager::map_and_insert(const std::string& path, const std::string& key) {
  auto file = platform::File::open_read(path);
  if (!file) return tl::unexpected(fmt::format("Failed to open {}: {}", path, platform::system_error_text(file.error())));
  auto status = file->status();
  if (!status) return tl::unexpected(fmt::format("Metadata error {}: {}", path, platform::system_error_text(status.error())));
  auto mapping = platform::FileMapping::map_read_only(*file, status->size);
  if (!mapping) {
    return tl::unexpected(fmt::format("Memory map failed for {}: {}", path, platform::system_error_text(mapping.error())));
  }
  const auto head = mapping->bytes().first(static_cast<std::size_t>(std::min<std::uint64_t>(status->size, HEAD_PREFETCH_BYTES)));
  prefetch_virtual_memory(head.data(), head.size());

  std::shared_ptr<MappedFile> mapped;
  try {
    mapped = std::make_shared<MappedFile>(std::move(*mapping), path, seams_.now());
    evict_for(mapped->size());
    files_.insert_or_assign(key, mapped);
  } catch (const std::bad_alloc&) {
    return tl::unexpected(fmt::format("Memory map failed for {}: {}", path,
                                      platform::system_error_text(platform::out_of_memory_error())));
  }
  return mapped;
}

void MmapCacheManager::evict_for(std::uint64_t incoming) {
  const std::uint64_t budget = seams_.cache_budget();
  std::uint64_t total = sum_mapped_bytes(files_);
  const auto fits = [&] { return total <= budget && incoming <= budget - total; };
  if (fits() || files_.empty()) return;

  auto candidates = collect_eviction_candidates(files_);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const EvictionCandidate& a, const EvictionCandidate& b) { return a.last_access < b.last_access; });
  for (const auto& candidate : candidates) {
    if (fits() || files_.size() < 2) break;
    files_.erase(candidate.path);
    total = candidate.size > total ? 0 : total - candidate.size;
  }
}

std::uint64_t MmapCacheManager::sum_mapped_bytes(const Table& table) {
  std::uint64_t total = 0;
  for (const auto& [key, file] : table) total += file->size();
  return total;
}

std::vector<EvictionCandidate> MmapCacheManager::collect_eviction_candidates(const Table& table) {
  std::vector<EvictionCandidate> candidates;
  candidates.reserve(table.size());
  for (const auto& entry : table) candidates.push_back(next_eviction_candidate(entry));
  return candidates;
}

EvictionCandidate MmapCacheManager::next_eviction_candidate(const Table::value_type& entry) {
  return {entry.first, entry.second->last_access(), entry.second->size()};
}

Result<std::vector<std::uint8_t>> MmapCacheManager::read_range(const std::string& path, std::uint64_t offset,
                                                               std::uint64_t length) {
  return read_normalised_range(platform::normalize_native_path(path), offset, length);
}

Result<std::vector<std::uint8_t>> MmapCacheManager::read_normalised_range(const std::string& normalised,
                                                                          std::uint64_t offset, std::uint64_t length,
                                                                          std::uint64_t max_bytes) {
  total_reads_served_.fetch_add(1);
  auto mapped = get_or_map(normalised);
  if (!mapped) return read_plain_file_range(normalised, offset, length, max_bytes);

  const MappedFile& file = **mapped;
  if (offset >= file.size()) return std::vector<std::uint8_t>{};
  const std::uint64_t count = region_end(offset, length, file.size()) - offset;
  if (count == 0) return std::vector<std::uint8_t>{};
  // Counted from the mapping: the file on disk may be gone or another file by now.
  if (count > max_bytes) return tl::unexpected(range_limit_error_text(count, max_bytes));
  std::vector<std::uint8_t> bytes;
  try {
    bytes.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return tl::unexpected(plain_read_error_text(platform::out_of_memory_error()));
  }
  // Filling fresh small pages one fault at a time costs more than the copy itself here.
  if (count >= HUGE_PAGE_ADVICE_BYTES) platform::advise_huge_pages(bytes.data(), static_cast<std::size_t>(count));
  MappedCopy copy{&bytes, file.bytes().data() + offset, static_cast<std::size_t>(count)};
  // The file may have shrunk since it was mapped; its missing pages fault, and the plain read
  // then answers with what the file holds now.
  if (!platform::run_guarded_mapped_read(copy_mapped_bytes, &copy)) {
    return read_plain_file_range(normalised, offset, length, max_bytes);
  }
  return bytes;
}

MmapCacheStats MmapCacheManager::snapshot_cache_stats() const {
  std::shared_lock table(files_lock_);
  MmapCacheStats stats;
  stats.cached_files_count = files_.size();
  stats.total_mapped_bytes = sum_mapped_bytes(files_);
  stats.dynamic_cache_budget_bytes = seams_.cache_budget();
  stats.total_reads_served = total_reads_served_.load();
  stats.cache_hits = cache_hits_.load();
  stats.cache_misses = cache_misses_.load();
  stats.current_seek_epoch = current_seek_epoch_.load();
  return stats;
}

void MmapCacheManager::clear_mapped_cache() {
  {
    std::unique_lock table(files_lock_);
    files_.clear();
  }
  if (drop_listener_) drop_listener_();
}

bool MmapCacheManager::evict_path(const std::string& path) {
  const std::string key = platform::comparable_path_key(path);
  bool dropped = false;
  {
    std::unique_lock table(files_lock_);
    dropped = std::erase_if(files_, [&](const Table::value_type& entry) { return platform::path_key_within(entry.first, key); }) > 0;
  }
  if (drop_listener_) drop_listener_();
  return dropped;
}

void prefetch_virtual_memory(const void* address, std::size_t length) { platform::prefetch_memory(address, length); }

}  // namespace media_engine
