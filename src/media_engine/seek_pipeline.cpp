/*
 * Turns a seek request into two byte windows around its target and hands them to a worker. Both
 * dispatch methods advance the cache's epoch before planning and stamp the plan with the result.
 * That stamp lets prefetch_region refuse a window once a newer seek has raised the epoch. The job
 * carries its own path and a shared reference to the cache, so it can outlive the request.
 */
#include "media_engine/seek_pipeline.h"

#include <algorithm>

#include "platform/thread_launch.h"

namespace media_engine {

SeekPipelineManager::SeekPipelineManager(std::shared_ptr<MmapCacheManager> cache_manager, ThreadLauncher launch_thread)
    : cache_manager_(std::move(cache_manager)), launch_thread_(std::move(launch_thread)) {
  if (!launch_thread_) launch_thread_ = platform::launch_detached_thread;
}

SeekResponsePayload plan_seek_windows(const SeekRequestPayload& payload, std::uint64_t seek_epoch) {
  const std::uint64_t window = payload.prefetch_window_bytes.value_or(DEFAULT_PREFETCH_WINDOW_BYTES);
  const std::uint64_t target = payload.target_offset;
  SeekResponsePayload plan;
  plan.seek_epoch = seek_epoch;
  plan.lookahead_start = target;
  if (payload.file_size == 0) {
    plan.lookahead_length = window;
  } else {
    // Testing the target first keeps the unsigned subtraction from wrapping. A size of 100, target
    // 90 and window 64 give 10.
    plan.lookahead_length = target >= payload.file_size ? 0 : std::min(window, payload.file_size - target);
  }
  // The default 64 MiB window gives a span of exactly the 16 MiB cap.
  const std::uint64_t span = std::min(window / 4, MAX_LOOKBEHIND_BYTES);
  plan.lookbehind_start = target > span ? target - span : 0;
  plan.lookbehind_length = target - plan.lookbehind_start;
  return plan;
}

SeekResponsePayload SeekPipelineManager::dispatch_seek(const SeekRequestPayload& payload) {
  const SeekResponsePayload plan = plan_seek_windows(payload, cache_manager_->advance_seek_epoch());
  SeekPrefetchJob job{payload.file_path,       cache_manager_,   plan.lookahead_start, plan.lookahead_length,
                      plan.seek_epoch,         plan.lookbehind_start, plan.lookbehind_length};
  launch_thread_([job = std::move(job)] { run_seek_prefetch(job); });
  return plan;
}

SeekResponsePayload SeekPipelineManager::dispatch_seek_without_prefetch(const SeekRequestPayload& payload) {
  return plan_seek_windows(payload, cache_manager_->advance_seek_epoch());
}

void run_seek_prefetch(const SeekPrefetchJob& job) {
  if (job.lookahead_length > 0) {
    static_cast<void>(job.cache_manager->prefetch_region(job.file_path, job.lookahead_start, job.lookahead_length, job.seek_epoch));
  }
  // The epoch is checked again in this call, so a seek that arrives during the look-ahead cancels
  // the look-behind.
  if (job.lookbehind_length > 0) {
    static_cast<void>(job.cache_manager->prefetch_region(job.file_path, job.lookbehind_start, job.lookbehind_length, job.seek_epoch));
  }
}

}  // namespace media_engine
