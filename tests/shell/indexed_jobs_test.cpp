#include "shell/indexed_jobs.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(IndexedJobs, RunsEveryIndexOnceOnSeveralThreads) {
  for (const std::size_t count : {0u, 1u, 3u, 64u}) {
    std::vector<std::atomic<int>> runs(count);
    std::atomic<int> running{0};
    std::atomic<int> most_at_once{0};
    run_indexed_jobs(count, 4, [&](std::size_t i) {
      const int now = ++running;
      for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++runs[i];
      --running;
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "index " << i << " of " << count;
    EXPECT_LE(most_at_once, 4);
    if (count >= 4) EXPECT_GT(most_at_once, 1) << "the jobs ran one at a time";
  }
}

TEST(IndexedJobs, RethrowsTheFirstFailureAfterEveryStartedJobEnded) {
  std::atomic<int> running{0};
  std::atomic<int> ended{0};
  EXPECT_THROW(run_indexed_jobs(32, 4,
                                [&](std::size_t i) {
                                  ++running;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                  --running;
                                  ++ended;
                                  if (i == 2) throw std::runtime_error("folder 2");
                                }),
               std::runtime_error);
  EXPECT_EQ(running, 0) << "a job was still running when the failure came back";
  EXPECT_LT(ended, 32) << "the indices after the failure were not left out";
}

}  // namespace
}  // namespace shell
