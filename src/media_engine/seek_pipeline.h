#pragma once
// The seek pipeline: every seek hint raises the seek epoch and, on a worker thread, prefetches
// a window after the target and a smaller one before it through the mapped-file cache. Work of
// an older seek that has not started yet is skipped.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media_engine/mmap_cache.h"

namespace media_engine {

inline constexpr std::uint64_t DEFAULT_PREFETCH_WINDOW_BYTES = 67'108'864;
inline constexpr std::uint64_t MAX_LOOKBEHIND_BYTES = 16'777'216;

struct SeekRequestPayload {
  std::string file_path;  // used exactly as sent
  std::uint64_t target_offset = 0;
  std::uint64_t file_size = 0;  // 0: no size given
  std::optional<std::uint64_t> prefetch_window_bytes;
};

struct SeekResponsePayload {
  std::uint64_t seek_epoch = 0;
  std::uint64_t lookahead_start = 0;
  std::uint64_t lookahead_length = 0;
  std::uint64_t lookbehind_start = 0;
  std::uint64_t lookbehind_length = 0;

  bool operator==(const SeekResponsePayload&) const = default;
};

// What a seek worker owns.
struct SeekPrefetchJob {
  std::string file_path;
  std::shared_ptr<MmapCacheManager> cache_manager;
  std::uint64_t lookahead_start = 0;
  std::uint64_t lookahead_length = 0;
  std::uint64_t seek_epoch = 0;
  std::uint64_t lookbehind_start = 0;
  std::uint64_t lookbehind_length = 0;
};

class SeekPipelineManager {
 public:
  using ThreadLauncher = std::function<bool(std::function<void()>)>;

  // `launch_thread` starts a detached seek worker (false when no thread could be made); the
  // default starts a real thread.
  explicit SeekPipelineManager(std::shared_ptr<MmapCacheManager> cache_manager, ThreadLauncher launch_thread = {});

  // Raises the epoch, starts the worker and answers the windows at once. When no worker thread
  // can be made the prefetch is skipped; the answer is the same.
  SeekResponsePayload dispatch_seek(const SeekRequestPayload& payload);

  // The same epoch and answer as dispatch_seek, with no worker: for a file that may not be read.
  // The raised epoch still makes older seeks' work stale.
  SeekResponsePayload dispatch_seek_without_prefetch(const SeekRequestPayload& payload);

 private:
  std::shared_ptr<MmapCacheManager> cache_manager_;
  ThreadLauncher launch_thread_;
};

// The seek windows for a request and its epoch.
SeekResponsePayload plan_seek_windows(const SeekRequestPayload& payload, std::uint64_t seek_epoch);

// Body of a seek worker: the look-ahead first, then the look-behind; answers are dropped.
void run_seek_prefetch(const SeekPrefetchJob& job);

}  // namespace media_engine
