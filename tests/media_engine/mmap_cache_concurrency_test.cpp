/*
 * Runs the file cache from several threads at once. One test lines threads up on a barrier so that
 * they miss on the same path together, and checks that they all receive one mapping. The other
 * lets readers compare every range with the known file contents while a further thread keeps
 * clearing the cache and a small budget forces evictions. Worker threads only record what they
 * saw; the assertions follow after the joins.
 */
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media_engine/mmap_cache.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace {

using media_engine::CacheSeams;
using media_engine::MmapCacheManager;

// A reusable barrier that spins: the last thread to arrive runs `completion`, then all go on.
// (std::barrier's waits sit on libstdc++'s atomic-wait pool, which loses wake-ups on mingw.)
template <class Completion>
class SpinBarrier {
 public:
  SpinBarrier(int threads, Completion completion) : threads_(threads), completion_(std::move(completion)) {}

  // The last thread runs the completion while the others still spin, so the completion may use
  // shared data without a lock. It relies on exactly threads_ callers taking part in each round.
  void arrive_and_wait() {
    // Must be read before arriving: if the last thread moved the phase on in between, this thread
    // would take the new phase for the old one and wait for a round that may never end.
    const int phase = phase_.load();
    if (arrived_.fetch_add(1) + 1 == threads_) {
      completion_();
      // Reset before the phase is published, because a released thread may arrive for the next
      // round at once and must count from zero.
      arrived_.store(0);
      phase_.store(phase + 1);
      return;
    }
    while (phase_.load() == phase) std::this_thread::yield();
  }

 private:
  const int threads_;
  Completion completion_;
  std::atomic<int> arrived_{0};
  std::atomic<int> phase_{0};
};

TEST(MmapCacheConcurrency, ThreadsMissingOnOnePathMapItOnce) {
  TempDir dir;
  const std::string path = dir.write_pattern_file("a.mkv", 4'096);
  std::atomic<int> mappings{0};  // the budget is asked once per new mapping
  MmapCacheManager cache(CacheSeams{.cache_budget = [&] {
    mappings.fetch_add(1);
    // One TiB, so that no mapping is dropped for lack of room during the test.
    return std::uint64_t{1} << 40;
  }});

  constexpr int threads = 4;
  constexpr int rounds = 200;
  // Each thread writes only its own slot and the completion reads them all once everyone has
  // arrived. The threads hold their shared mapping while they wait, so equal addresses really mean
  // the same mapping.
  std::vector<const media_engine::MappedFile*> seen(threads);
  bool same_mapping_every_round = true;
  int rounds_with_several_misses = 0;
  std::uint64_t misses_before = 0;
  SpinBarrier sync(threads, [&]() noexcept {
    for (auto* file : seen) same_mapping_every_round = same_mapping_every_round && file == seen[0];
    // Counted here, not asserted: how often the threads really race depends on the scheduler.
    const auto misses = cache.snapshot_cache_stats().cache_misses;
    if (misses - misses_before > 1) ++rounds_with_several_misses;
    misses_before = misses;
    // Runs while no thread is inside the cache, so each round starts with an empty table and must
    // map the file again.
    cache.clear_mapped_cache();
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        auto file = cache.get_or_map(path);
        seen[t] = file ? file->get() : nullptr;
        sync.arrive_and_wait();
      }
    });
  }
  for (auto& worker : workers) worker.join();

  EXPECT_TRUE(same_mapping_every_round);
  // 200 mappings plus 200 snapshots ask for the budget 400 times; minus the 200 rounds that leaves
  // one mapping per round. The counter is read before the next snapshot, which would ask once
  // more.
  EXPECT_EQ(mappings.load() - rounds, rounds);  // one mapping per round; each round's snapshot asks once
  const auto stats = cache.snapshot_cache_stats();
  // Each of the 4 * 200 = 800 lookups counts as either a hit or a miss, however the threads raced.
  EXPECT_EQ(stats.cache_hits + stats.cache_misses, std::uint64_t{threads} * rounds);
  RecordProperty("rounds_with_several_misses", rounds_with_several_misses);
}

TEST(MmapCacheConcurrency, ReadsStayCorrectWhileFilesAreEvictedAndCleared) {
  TempDir dir;
  constexpr std::uint64_t file_size = 256 * 1024;
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back(dir.write_pattern_file("f" + std::to_string(i), file_size));
  // Room for two and a half files: nearly every new mapping evicts.
  MmapCacheManager cache(CacheSeams{.cache_budget = [] { return file_size * 5 / 2; }});

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread clearer([&] {
    while (!done.load()) {
      cache.clear_mapped_cache();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      // Seeding with the thread's index gives each reader its own repeatable sequence of ranges;
      // only the interleaving varies between runs.
      std::mt19937_64 random(t);
      for (int i = 0; i < 300; ++i) {
        const auto& path = paths[random() % paths.size()];
        const std::uint64_t offset = random() % file_size;
        const std::uint64_t length = random() % (64 * 1024);
        auto bytes = cache.read_range(path, offset, length);
        // The offset is below file_size, so the subtraction cannot wrap; a range that runs over
        // the end is expected to be cut there.
        const std::uint64_t expected = std::min(length, file_size - offset);
        if (!bytes || *bytes != TempDir::pattern(offset, expected)) wrong.fetch_add(1);
        if (i % 16 == 0) cache.snapshot_cache_stats();
      }
    });
  }
  for (auto& reader : readers) reader.join();
  // Set only after the readers have finished, so clearing goes on for as long as they read, and
  // before the join, which would otherwise never return.
  done = true;
  clearer.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(cache.snapshot_cache_stats().total_reads_served, 4u * 300u);
}

}  // namespace
