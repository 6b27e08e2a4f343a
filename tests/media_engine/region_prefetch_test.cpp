/*
 * Checks what a prefetch of a file region answers and what the touch work behind it does. The
 * fixture gives the cache a launcher that just queues tasks, so a test can count the workers
 * before it runs them, and it takes hits plus misses as the number of lookups. The tests of
 * warm_region_pages go past that scheduling and pass it jobs built by hand.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/system_error.h"

#include "media_engine/mmap_cache.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace {

using media_engine::CacheSeams;
using media_engine::MmapCacheManager;
using media_engine::TOUCH_STRIDE_BYTES;

class RegionPrefetch : public ::testing::Test {
 protected:
  // launcher is declared before cache, so it exists when its callback is taken and outlives the
  // cache that holds a callback pointing back at it.
  RegionPrefetch() : cache(CacheSeams{.launch_thread = launcher.launcher()}) {}

  std::uint64_t lookups() {
    const auto stats = cache.snapshot_cache_stats();
    return stats.cache_hits + stats.cache_misses;
  }

  TempDir dir;
  ManualLauncher launcher;
  MmapCacheManager cache;
  const std::string path = dir.write_pattern_file("movie.mp4", 1'000'000);
};

TEST_F(RegionPrefetch, StartsOneTouchWorkerOverTheRegionCutAtTheEnd) {
  // 900'000 + UINT64_MAX would wrap around, so the length has to be cut to the 100'000 bytes that
  // are left.
  auto started = cache.prefetch_region(path, 900'000, UINT64_MAX, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(*started);
  ASSERT_EQ(launcher.tasks.size(), 1u);
  EXPECT_EQ(launcher.run_all(), 1u);
}

TEST_F(RegionPrefetch, AnswersWithoutAWorkerForEmptyOrOutsideRegions) {
  EXPECT_EQ(cache.prefetch_region(path, 10, 0, std::nullopt), true);
  EXPECT_EQ(cache.prefetch_region(path, 1'000'000, 10, std::nullopt), false);
  EXPECT_EQ(cache.prefetch_region(path, UINT64_MAX, 10, std::nullopt), false);
  EXPECT_TRUE(launcher.tasks.empty());
  // Even the empty region and the two starts outside the file are looked up first, hence three
  // lookups for three calls.
  EXPECT_EQ(lookups(), 3u);
}

TEST_F(RegionPrefetch, StaleEpochIsDroppedBeforeAnyLookup) {
  cache.advance_seek_epoch();
  cache.advance_seek_epoch();  // now 3
  // Epoch 2 is behind the current 3 and is dropped; an equal epoch (3) or a newer one (4) goes
  // ahead.
  EXPECT_EQ(cache.prefetch_region(path, 0, 100, 2), false);
  EXPECT_EQ(lookups(), 0u);
  EXPECT_EQ(cache.prefetch_region(path, 0, 100, 3), true);
  EXPECT_EQ(cache.prefetch_region(path, 0, 100, 4), true);
  EXPECT_EQ(launcher.tasks.size(), 2u);
}

TEST_F(RegionPrefetch, ErrorIsTheLookupError) {
  const std::string missing = dir.path("gone.mkv");
  auto answer = cache.prefetch_region(missing, 0, 100, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Failed to open " + missing + ": " + platform::system_error_text({2}));  // ENOENT, ERROR_FILE_NOT_FOUND
}

TEST_F(RegionPrefetch, NormalisedFormStripsTheLongPathPrefix) {
  EXPECT_EQ(cache.prefetch_region_normalised("\\\\?\\" + path, 0, 10, std::nullopt), true);
  // The plain path finds the entry made through the prefixed one, so both spellings share one
  // mapping.
  EXPECT_EQ(cache.get_or_map(path).value()->path(), path);
  EXPECT_EQ(cache.snapshot_cache_stats().cached_files_count, 1u);
}

TEST_F(RegionPrefetch, RefusedWorkerThreadOnlySkipsTheTouch) {
  launcher.refuse = true;
  // The answer tells that the region was accepted, not that a worker is running.
  EXPECT_EQ(cache.prefetch_region(path, 0, 100, std::nullopt), true);
  EXPECT_TRUE(launcher.tasks.empty());
}

TEST(WarmRegionPages, TouchesOneByteEveryStrideFromTheStart) {
  TempDir dir;
  MmapCacheManager cache;
  auto file = cache.get_or_map(dir.write_pattern_file("f", 1'000'000)).value();
  struct Case {
    std::uint64_t start, end, touched;
  };
  // The end is exclusive: from 100 the next touch falls at 65636, which is outside 100..65636 but
  // inside 100..65637. A start at or after the end touches nothing.
  const std::vector<Case> cases = {
      {0, 1'000'000, 16},                      // 0, 65536, ..., 983040
      {100, 100 + TOUCH_STRIDE_BYTES, 1},      // not aligned to pages
      {100, 101 + TOUCH_STRIDE_BYTES, 2},
      {500, 500, 0},
      {600, 500, 0},
  };
  for (const auto& c : cases) {
    media_engine::PageTouchJob job{std::nullopt, file, c.start, c.end, 1};
    EXPECT_EQ(media_engine::warm_region_pages(job), c.touched) << c.start << ".." << c.end;
  }
}

TEST(WarmRegionPages, SkipsAJobOlderThanItsSnapshot) {
  TempDir dir;
  MmapCacheManager cache;
  auto file = cache.get_or_map(dir.write_pattern_file("f", 100'000)).value();
  // The first field is the job's epoch and the last the one it is compared with: 4 is behind 5, so
  // nothing is touched. In 100'000 bytes the touches fall at 0 and 65536, and a job without an
  // epoch cannot be stale.
  EXPECT_EQ(media_engine::warm_region_pages({4, file, 0, 100'000, 5}), 0u);
  EXPECT_EQ(media_engine::warm_region_pages({5, file, 0, 100'000, 5}), 2u);
  EXPECT_EQ(media_engine::warm_region_pages({std::nullopt, file, 0, 100'000, 9}), 2u);
}

}  // namespace
