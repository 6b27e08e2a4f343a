/*
 * Checks how free memory is turned into a cache budget and how the record of system figures is
 * filled. The budget and the record are computed from values passed in, so nearly all tests use
 * fixed numbers, including a failed query. The last test asks the real system and can therefore
 * check only how the figures relate to each other.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system_memory.h"

#include "media_engine/memory_probe.h"

namespace {

using media_engine::cache_budget_for_free_memory;
using media_engine::system_memory_info_from;

TEST(CacheBudget, FollowsTheTableAndNeverFalls) {
  struct Case {
    std::uint64_t free, budget;
  };
  // The budget is the larger of a quarter of free memory and three quarters of what exceeds 1.5
  // billion bytes. For 2,000,000,000 these are 500,000,000 and 375,000,000, so the quarter wins;
  // for 4,000,000,000 they are 1,000,000,000 and 1,875,000,000. The last row divides before it
  // multiplies, since the product would overflow 64 bits; the + 2 is three quarters of the
  // remainder 3, rounded down.
  const std::vector<Case> cases = {
      {0, 0},
      {1'000'000'000, 250'000'000},
      {1'499'999'999, 374'999'999},
      {1'500'000'000, 375'000'000},
      {1'500'000'001, 375'000'000},  // a quarter of free memory, not the other branch's 0
      {1'500'000'004, 375'000'001},
      {2'000'000'000, 500'000'000},
      {2'250'000'000, 562'500'000},  // where both branches meet
      {4'000'000'000, 1'875'000'000},
      {8'000'000'000, 4'875'000'000},
      {8'589'934'592, 5'317'450'944},
      {17'179'869'184, 11'759'901'888},
      {UINT64_MAX, (UINT64_MAX - 1'500'000'000) / 4 * 3 + 2},
  };
  for (const auto& c : cases) EXPECT_EQ(cache_budget_for_free_memory(c.free), c.budget) << c.free;

  std::uint64_t previous = 0;
  // The range spans both 1.5 billion, where the second branch starts to count, and 2.25 billion,
  // where it takes over. The odd step visits every remainder modulo 4, so rounding is covered as
  // well.
  for (std::uint64_t free = 1'400'000'000; free <= 2'400'000'000; free += 1'000'003) {
    const std::uint64_t budget = cache_budget_for_free_memory(free);
    EXPECT_GE(budget, previous) << free;
    previous = budget;
  }
}

TEST(SystemMemoryInfo, IsBuiltFromTheSystemFigures) {
  const auto info = system_memory_info_from(platform::MemoryStatus{16'000'000'000, 4'000'000'000, 75}, 12);
  EXPECT_EQ(info.total_ram_bytes, 16'000'000'000u);
  EXPECT_EQ(info.free_ram_bytes, 4'000'000'000u);
  EXPECT_EQ(info.used_ram_bytes, 12'000'000'000u);
  EXPECT_EQ(info.ram_load_pct, 75u);
  EXPECT_EQ(info.dynamic_cache_budget_bytes, 1'875'000'000u);
  EXPECT_EQ(info.cpu_cores, 12u);
  EXPECT_EQ(info.os_name, platform::os_name());
}

TEST(SystemMemoryInfo, MoreFreeThanTotalMeansNoneUsed) {
  // Free exceeds total here, and a plain unsigned 1,000 - 2,000 would wrap to a huge figure.
  const auto info = system_memory_info_from(platform::MemoryStatus{1'000, 2'000, 0}, 4);
  EXPECT_EQ(info.used_ram_bytes, 0u);
}

// The replacement for a processor count of 0 applies both to a successful query and to the
// fallback record.
TEST(SystemMemoryInfo, ZeroProcessorsCountAsEightInBothBranches) {
  EXPECT_EQ(system_memory_info_from(platform::MemoryStatus{1'000, 500, 50}, 0).cpu_cores, 8u);
  EXPECT_EQ(system_memory_info_from(std::nullopt, 0).cpu_cores, 8u);
}

TEST(SystemMemoryInfo, FailedQueryOrZeroTotalGivesTheFallbackRecord) {
  media_engine::SystemMemoryInfo expected;
  expected.total_ram_bytes = 17'179'869'184;
  expected.free_ram_bytes = 8'589'934'592;
  expected.used_ram_bytes = 8'589'934'592;
  expected.ram_load_pct = 50;
  // Half of the free figure, not what the budget function gives for it: 8,589,934,592 free bytes
  // would yield 5,317,450,944. The fallback budget is thus a figure of its own, and only the
  // processor count is passed through.
  expected.dynamic_cache_budget_bytes = 4'294'967'296;
  expected.cpu_cores = 6;
  expected.os_name = platform::os_fallback_name();
  EXPECT_EQ(system_memory_info_from(std::nullopt, 6), expected);
  // A total of 0 makes the whole status unusable: its free and load figures are dropped as well.
  EXPECT_EQ(system_memory_info_from(platform::MemoryStatus{0, 5'000, 10}, 6), expected);
}

TEST(ProbeSystemMemory, AsksTheSystem) {
  const auto info = media_engine::probe_system_memory();
  EXPECT_GT(info.total_ram_bytes, 0u);
  // Only relations are checked, as the figures differ from one machine and moment to the next.
  EXPECT_EQ(info.used_ram_bytes, info.total_ram_bytes - info.free_ram_bytes);
  EXPECT_EQ(info.dynamic_cache_budget_bytes, cache_budget_for_free_memory(info.free_ram_bytes));
}

}  // namespace
