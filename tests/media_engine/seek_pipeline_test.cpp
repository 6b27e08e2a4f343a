/*
 * Checks how a seek is planned and then carried out. plan_seek_windows is tested alone on numbers;
 * the fixture then drives the whole pipeline over a 4 MiB file. Seek work is queued until a test
 * runs it, while touch work started by the cache runs on the spot and is counted. That split lets
 * a test look at the state between the answer and the prefetch, or let a newer seek arrive in
 * between.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_engine/seek_pipeline.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace {

using media_engine::CacheSeams;
using media_engine::MmapCacheManager;
using media_engine::plan_seek_windows;
using media_engine::SeekPipelineManager;
using media_engine::SeekRequestPayload;
using media_engine::SeekResponsePayload;

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(PlanSeekWindows, CutsTheWindowsAtTheFileAndAtZero) {
  struct Case {
    const char* name;
    SeekRequestPayload request;
    SeekResponsePayload expected;
  };
  // A request holds path, target, file size (0 when unknown) and window; the answer holds epoch,
  // target, look-ahead length, look-behind start and look-behind length. The look-behind is a
  // quarter of the window asked for, at most 16 MiB, and is not shortened with the look-ahead:
  // target 9'500 of 10'000 with window 1'000 gives 500 ahead, but still 250 behind, from 9'250.
  const std::vector<Case> cases = {
      {"no size, no window", {"f", 100 * MiB, 0, std::nullopt}, {7, 100 * MiB, 64 * MiB, 84 * MiB, 16 * MiB}},
      {"look-behind floored at 0", {"f", 1'000, 0, std::nullopt}, {7, 1'000, 64 * MiB, 0, 1'000}},
      {"target at the end", {"f", 5'000, 5'000, std::nullopt}, {7, 5'000, 0, 0, 5'000}},
      {"target past the end", {"f", 9'000, 5'000, std::nullopt}, {7, 9'000, 0, 0, 9'000}},
      {"target 0", {"f", 0, 5'000, std::nullopt}, {7, 0, 5'000, 0, 0}},
      {"window 1000", {"f", 5'000, 10'000, 1'000}, {7, 5'000, 1'000, 4'750, 250}},
      {"window past the end", {"f", 9'500, 10'000, 1'000}, {7, 9'500, 500, 9'250, 250}},
      {"window 0", {"f", 5'000, 10'000, 0}, {7, 5'000, 0, 5'000, 0}},
      {"huge window, no size", {"f", 20 * MiB, 0, UINT64_MAX}, {7, 20 * MiB, UINT64_MAX, 4 * MiB, 16 * MiB}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_seek_windows(c.request, 7), c.expected) << c.name;
}

class SeekPipeline : public ::testing::Test {
 protected:
  SeekPipeline()
      : cache(std::make_shared<MmapCacheManager>(CacheSeams{.launch_thread = [this](std::function<void()> task) {
          ++touch_workers;
          // The hook runs before the task, so a test can act in the middle of a prefetch.
          if (on_touch_worker) on_touch_worker();
          task();
          return true;
        }})),
        pipeline(cache, seek_workers.launcher()) {}

  std::uint64_t lookups() const {
    const auto stats = cache->snapshot_cache_stats();
    return stats.cache_hits + stats.cache_misses;
  }

  TempDir dir;
  const std::string path = dir.write_pattern_file("movie.mkv", 4 * MiB);
  int touch_workers = 0;
  std::function<void()> on_touch_worker;
  // The launcher inside cache uses the two members above, and pipeline takes cache and
  // seek_workers, so this order of declaration has to stay.
  std::shared_ptr<MmapCacheManager> cache;
  ManualLauncher seek_workers;
  SeekPipelineManager pipeline;
};

TEST_F(SeekPipeline, FirstSeekGetsEpochTwoAndPrefetchesBothWindows) {
  const auto answer = pipeline.dispatch_seek({path, 2 * MiB, 4 * MiB, std::nullopt});
  // The default windows of 64 MiB ahead and 16 MiB behind are both cut to the 2 MiB on either side
  // of the target.
  EXPECT_EQ(answer, (SeekResponsePayload{2, 2 * MiB, 2 * MiB, 0, 2 * MiB}));
  EXPECT_EQ(cache->current_seek_epoch(), 2u);
  // The answer comes before any prefetch work.
  EXPECT_EQ(lookups(), 0u);
  EXPECT_EQ(seek_workers.run_all(), 1u);
  EXPECT_EQ(lookups(), 2u);
  EXPECT_EQ(touch_workers, 2);
}

TEST_F(SeekPipeline, EmptyWindowsStartNoPrefetchButRaiseTheEpoch) {
  pipeline.dispatch_seek({path, 0, 4 * MiB, 0});
  EXPECT_EQ(cache->current_seek_epoch(), 2u);
  seek_workers.run_all();
  // No lookup at all, unlike a direct prefetch_region call with length 0, which counts one: the
  // pipeline leaves empty windows out before it reaches the cache.
  EXPECT_EQ(lookups(), 0u);
}

TEST_F(SeekPipeline, WorkOfAnOlderSeekIsSkippedBeforeItStarts) {
  pipeline.dispatch_seek({path, 1 * MiB, 0, std::nullopt});
  pipeline.dispatch_seek({path, 3 * MiB, 0, std::nullopt});
  // Both tasks run, but the first belongs to epoch 2 while the current one is 3, so it ends
  // without a lookup.
  seek_workers.run_all();
  // Only the newer seek's two windows were looked up and touched.
  EXPECT_EQ(lookups(), 2u);
  EXPECT_EQ(touch_workers, 2);
}

TEST_F(SeekPipeline, NewerSeekDuringTheLookAheadSkipsOnlyTheLookBehind) {
  pipeline.dispatch_seek({path, 1 * MiB, 0, std::nullopt});
  on_touch_worker = [this] {
    on_touch_worker = nullptr;
    pipeline.dispatch_seek({path, 3 * MiB, 0, 0});  // arrives while the first look-ahead runs
  };
  seek_workers.tasks.front()();
  // The look-ahead had already been looked up when the epoch rose to 3; the look-behind, still
  // carrying epoch 2, is dropped before its lookup.
  EXPECT_EQ(lookups(), 1u);
  EXPECT_EQ(touch_workers, 1);
}

TEST_F(SeekPipeline, MissingFileOrRefusedThreadChangesNothingInTheAnswer) {
  const std::string missing = dir.path("missing.mkv");
  // The answer is worked out from the request alone, without opening the file: 1'000 - 100 = 900
  // ahead, and the look-behind of 250 is cut to the 100 bytes before the target.
  EXPECT_EQ(pipeline.dispatch_seek({missing, 100, 1'000, 1'000}), (SeekResponsePayload{2, 100, 900, 0, 100}));
  seek_workers.run_all();
  EXPECT_EQ(cache->snapshot_cache_stats().cache_misses, 2u);

  seek_workers.refuse = true;
  // The epoch still rises to 3 when no thread can be had.
  EXPECT_EQ(pipeline.dispatch_seek({path, 100, 1'000, 1'000}), (SeekResponsePayload{3, 100, 900, 0, 100}));
  EXPECT_TRUE(seek_workers.tasks.empty());
}

TEST_F(SeekPipeline, PathIsUsedAsSent) {
  pipeline.dispatch_seek({"\\\\?\\" + path, 100, 0, std::nullopt});
  seek_workers.run_all();
  const auto stats = cache->snapshot_cache_stats();
#if defined(_WIN32)
  // Windows opens the prefixed path; it maps under its own key, apart from the plain path.
  EXPECT_EQ(stats.cached_files_count, 1u);
  EXPECT_EQ(stats.cache_misses, 1u);
  EXPECT_EQ(stats.cache_hits, 1u);
#else
  // On POSIX the prefix is part of a relative name that does not exist, so both windows miss and
  // nothing is cached.
  EXPECT_EQ(stats.cached_files_count, 0u);
  EXPECT_EQ(stats.cache_misses, 2u);
#endif
}

}  // namespace
