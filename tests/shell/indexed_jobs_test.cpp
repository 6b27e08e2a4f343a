/*
 * Tests run_indexed_jobs, which calls a job with the indices below a count on a limited number of
 * threads. The jobs record their starts and ends in atomics, which the tests read once the call
 * has returned. Where a job has to wait for another, wait_until gives up after a time limit, so a
 * lack of parallel work ends in a failed expectation and not in a hang.
 */
#include "shell/indexed_jobs.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace shell {
namespace {

using namespace std::chrono_literals;

// Waits (up to a few seconds, for a loaded machine) until `done` answers true.
template <class Condition>
bool wait_until(Condition done) {
  for (auto end = std::chrono::steady_clock::now() + 5s; !done(); std::this_thread::sleep_for(1ms)) {
    if (std::chrono::steady_clock::now() > end) return false;
  }
  return true;
}

TEST(IndexedJobs, RunsEveryIndexOnceOnSeveralThreads) {
  for (const std::size_t count : {0u, 1u, 3u, 64u}) {
    std::vector<std::atomic<int>> runs(count);
    std::atomic<int> running{0};
    std::atomic<int> most_at_once{0};
    run_indexed_jobs(count, 4, [&](std::size_t i) {
      const int now = ++running;
      // Raises the maximum without a lock: a failed exchange loads the current value into seen, so
      // the loop ends when this count is stored or a count at least as high is already there.
      for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {}
      // The first jobs wait for a second one to be running beside them.
      if (count >= 4 && i < 2) wait_until([&] { return most_at_once >= 2; });
      ++runs[i];
      --running;
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "index " << i << " of " << count;
    EXPECT_LE(most_at_once, 4);
    if (count >= 4) EXPECT_GE(most_at_once, 2) << "the jobs ran one at a time";
  }
}

TEST(IndexedJobs, RethrowsTheFirstFailureAfterEveryStartedJobEnded) {
  std::atomic<int> running{0};
  std::atomic<int> ended{0};
  std::atomic<bool> thrown{false};
  EXPECT_THROW(run_indexed_jobs(32, 4,
                                [&](std::size_t i) {
                                  ++running;
                                  if (i == 2) {
                                    thrown = true;
                                    --running;
                                    throw std::runtime_error("folder 2");
                                  }
                                  // The others end only after the failure, then slowly.
                                  wait_until([&] { return thrown.load(); });
                                  std::this_thread::sleep_for(2ms);
                                  --running;
                                  ++ended;
                                }),
               std::runtime_error);
  EXPECT_EQ(running, 0) << "a job was still running when the failure came back";
  // Index 2 never counts as ended, so 31 would end if the failure stopped nothing. The 2 ms pause
  // keeps the threads from racing through the remaining indices before the failure is noticed.
  EXPECT_LT(ended, 16) << "the indices after the failure were not left out";
}

}  // namespace
}  // namespace shell
