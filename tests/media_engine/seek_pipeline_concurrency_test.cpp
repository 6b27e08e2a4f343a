/*
 * Two threads send seeks through one pipeline, read the same files back through the shared cache
 * and clear it now and then, while the prefetch work runs on real threads. Bytes are compared with
 * the known pattern of the files, and the final epoch shows whether a seek was lost.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media_engine/seek_pipeline.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace {

using media_engine::CacheSeams;
using media_engine::MmapCacheManager;
using media_engine::SeekPipelineManager;

TEST(SeekPipelineConcurrency, SeekStormWithReadsAndClearing) {
  TempDir dir;
  constexpr std::uint64_t file_size = 2 * 1024 * 1024;
  const std::vector<std::string> paths = {dir.write_pattern_file("a.mkv", file_size),
                                          dir.write_pattern_file("b.mkv", file_size)};
  TrackedLauncher threads;
  auto cache = std::make_shared<MmapCacheManager>(CacheSeams{.launch_thread = threads.launcher()});
  SeekPipelineManager pipeline(cache, threads.launcher());

  constexpr int seekers = 2;
  constexpr int seeks_each = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < seekers; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < seeks_each; ++i) {
        // At the same i the two callers use different files, and each caller switches file on
        // every step.
        const auto& path = paths[(t + i) % paths.size()];
        const std::uint64_t target = (i * 97'001u) % file_size;
        pipeline.dispatch_seek({path, target, file_size, 256 * 1024});
        auto bytes = cache->read_range(path, target, 4'096);
        if (!bytes || *bytes != TempDir::pattern(target, std::min<std::uint64_t>(4'096, file_size - target))) {
          wrong.fetch_add(1);
        }
        if (i % 10 == 0) cache->clear_mapped_cache();
      }
    });
  }
  for (auto& caller : callers) caller.join();
  // A seek worker's touch workers are counted as running before it ends itself, so the count
  // cannot reach zero between the two.
  threads.wait_idle();

  EXPECT_EQ(wrong.load(), 0);
  // Epochs start at 1 and each seek adds one: 1 + 2 * 40 = 81.
  EXPECT_EQ(cache->current_seek_epoch(), 1u + seekers * seeks_each);
  EXPECT_GE(threads.launched(), static_cast<std::size_t>(seekers * seeks_each));
}

}  // namespace
