/*
 * Tests the cache of mapped files from a single thread: which bytes a range read returns, when it
 * falls back to a plain read, and which entries stay. A lookup either finds an entry or maps the
 * file and may then evict older ones. A range read goes through the same lookup and turns to the
 * plain read when mapping or touching the pages fails. The statistics snapshot shows which way a
 * call went, so many tests check counters next to contents. The eviction tests replace the clock
 * and the budget to make the order of use exact.
 */
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "platform/system_error.h"

#include "media_engine/mmap_cache.h"
#include "media_engine/plain_file_read.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace {

using media_engine::CacheSeams;
using media_engine::MmapCacheManager;
using media_engine::MmapCacheStats;

// A request and the piece of the file it should yield. A request that reads nothing is written as
// 0, 0, which stands for an empty result.
struct RangeCase {
  std::uint64_t offset, length;
  std::uint64_t expected_offset, expected_length;
};

// A 10,000-byte file: reads are cut at its end, an offset at or past the end reads nothing, and
// offset + length never wraps.
const std::vector<RangeCase> range_cases = {
    {0, 100, 0, 100},
    {9'900, 100, 9'900, 100},
    {9'990, 100, 9'990, 10},
    {10'000, 5, 0, 0},
    {20'000, 5, 0, 0},
    {5, 0, 0, 0},
    {5, UINT64_MAX, 5, 9'995},
    {1, UINT64_MAX - 1, 1, 9'999},
    {UINT64_MAX, UINT64_MAX, 0, 0},
};

// Runs each range through both ways of reading, as callers must not notice which one served them.
TEST(ReadRange, ServesTheRangeFromTheMappingAndFromThePlainRead) {
  TempDir dir;
  const std::string path = dir.write_pattern_file("movie.mkv", 10'000);
  MmapCacheManager cache;
  for (const auto& c : range_cases) {
    const auto expected = TempDir::pattern(c.expected_offset, c.expected_length);
    auto mapped = cache.read_range(path, c.offset, c.length);
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(*mapped, expected) << "mapped " << c.offset << "+" << c.length;
    auto plain = media_engine::read_plain_file_range(path, c.offset, c.length);
    // The plain read has to seek, and a file offset is signed: an offset above INT64_MAX fails
    // there, while the mapped read simply finds it past the end and returns nothing. Only the last
    // row of the table reaches this branch.
    if (c.offset > static_cast<std::uint64_t>(INT64_MAX)) {
      ASSERT_FALSE(plain);
      EXPECT_EQ(plain.error(), "Gagal memposisikan seek: " + platform::system_error_text(platform::invalid_argument_error()));
      continue;
    }
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, expected) << "plain " << c.offset << "+" << c.length;
  }
  const auto stats = cache.snapshot_cache_stats();
  EXPECT_EQ(stats.total_reads_served, range_cases.size());
  EXPECT_EQ(stats.cache_misses, 1u);
  // The first of the nine reads maps the file and the other eight hit the entry. Reads that return
  // nothing go through the lookup too and are counted.
  EXPECT_EQ(stats.cache_hits, range_cases.size() - 1);
}

// An empty file cannot be mapped, as mmap refuses a length of zero, yet it must not be an error:
// it gets an entry that counts as one file with 0 bytes.
TEST(ReadRange, ZeroLengthFileIsAnEmptyEntry) {
  TempDir dir;
  const std::string path = dir.write_pattern_file("empty.mp4", 0);
  MmapCacheManager cache;
  auto mapped = cache.get_or_map(path);
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_EQ((*mapped)->size(), 0u);
  EXPECT_TRUE((*mapped)->bytes().empty());
  auto bytes = cache.read_range(path, 0, 100);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->empty());
  const auto stats = cache.snapshot_cache_stats();
  EXPECT_EQ(stats.cached_files_count, 1u);
  EXPECT_EQ(stats.total_mapped_bytes, 0u);
}

#if !defined(_WIN32)
// POSIX error texts, FIFOs, sysfs and truncating a mapped file; the Windows forms are in
// tests/platform/win32_platform_test.cpp.
TEST(ReadRange, ErrorsNameThePathAndTheSystemError) {
  TempDir dir;
  MmapCacheManager cache;
  const std::string missing = dir.path("missing.mkv");
  auto lookup = cache.get_or_map(missing);
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error(), "Failed to open " + missing + ": No such file or directory (os error 2)");
  // The same missing file gives another text here, since read_range reports the error of the plain
  // read it fell back to and not that of the mapping.
  auto read = cache.read_range(missing, 0, 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Gagal membuka file " + missing + ": No such file or directory (os error 2)");

  const std::string folder = dir.path("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // A folder can be opened for reading, so the lookup fails only at the mapping step, whereas the
  // plain read already refuses it as a file to open.
  lookup = cache.get_or_map(folder);
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error(), "Memory map failed for " + folder + ": Is a directory (os error 21)");
  read = cache.read_range(folder, 0, 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Gagal membuka file " + folder + ": Is a directory (os error 21)");

  // A FIFO without a writer must answer at once instead of blocking the command thread.
  const std::string fifo = dir.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  read = cache.read_range(fifo, 0, 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Gagal membuka file " + fifo + ": No such device (os error 19)");

  const auto stats = cache.snapshot_cache_stats();
  EXPECT_EQ(stats.cached_files_count, 0u);
  // Two lookups and three reads. A failed mapping leaves no entry behind, so the second attempt on
  // the same path is a miss again.
  EXPECT_EQ(stats.cache_misses, 5u);
  EXPECT_EQ(stats.cache_hits, 0u);
  // Failed reads are counted as well; the two bare lookups are not.
  EXPECT_EQ(stats.total_reads_served, 3u);
}

TEST(ReadRange, FileThatOpensButCannotBeMappedIsServedByThePlainRead) {
  // sysfs attributes are regular files that refuse to be mapped.
  const std::string path = "/sys/devices/system/cpu/online";
  std::ifstream in(path);
  // Containers and non-Linux systems may lack this path.
  if (!in) GTEST_SKIP() << "no sysfs here";
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();

  MmapCacheManager cache;
  // Done twice to show that the failure is not remembered as an entry: both rounds miss, and both
  // are answered by the plain read.
  for (int i = 0; i < 2; ++i) {
    auto bytes = cache.read_range(path, 0, 1'000);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);
  }
  const auto stats = cache.snapshot_cache_stats();
  EXPECT_EQ(stats.cached_files_count, 0u);
  EXPECT_EQ(stats.cache_misses, 2u);
  EXPECT_EQ(stats.cache_hits, 0u);
}

TEST(ReadRange, FileTruncatedAfterMappingIsReadFromTheFileInstead) {
  TempDir dir;
  const std::string path = dir.write_pattern_file("growing.ts", 1 << 20);
  MmapCacheManager cache;
  // Creates the mapping at the full size of 1 MiB before the file shrinks; without it the later
  // reads would map the short file and never fault.
  ASSERT_TRUE(cache.read_range(path, 0, 16));
  ASSERT_EQ(::truncate(path.c_str(), 4'096), 0);

  // The mapping still claims 1 MiB; the pages past the new end fault, and the plain read answers.
  auto past_new_end = cache.read_range(path, 512 * 1024, 4'096);
  ASSERT_TRUE(past_new_end) << past_new_end.error();
  EXPECT_TRUE(past_new_end->empty());
  // The range begins in valid pages and ends in missing ones. The answer is what the file still
  // holds, 4,096 bytes, and not a buffer filled up to the requested length.
  auto across_new_end = cache.read_range(path, 0, 1 << 20);
  ASSERT_TRUE(across_new_end) << across_new_end.error();
  EXPECT_EQ(*across_new_end, TempDir::pattern(0, 4'096));

  // The page-touch worker stops at the first missing page instead of taking the process down.
  auto file = cache.get_or_map(path);
  ASSERT_TRUE(file);
  media_engine::PageTouchJob job{std::nullopt, *file, 0, 1 << 20, cache.current_seek_epoch()};
  // Touching the whole region would take 1 MiB / TOUCH_STRIDE_BYTES steps; a smaller count shows
  // that the worker stopped early.
  EXPECT_LT(media_engine::warm_region_pages(job), (1u << 20) / media_engine::TOUCH_STRIDE_BYTES);
}

#endif  // !_WIN32

TEST(GetOrMap, PathsThatDifferOnlyInSeparatorsOrDotsShareOneEntry) {
  TempDir dir;
  const std::string path = dir.write_pattern_file("a.mkv", 100);
#if defined(_WIN32)
  const std::string folder = path.substr(0, path.rfind('\\'));
#else
  const std::string folder = path.substr(0, path.rfind('/'));
#endif
  MmapCacheManager cache;
  auto first = cache.get_or_map(path);
  auto doubled = cache.get_or_map(folder + "//a.mkv");
  auto dotted = cache.get_or_map(folder + "/./a.mkv");
  ASSERT_TRUE(first && doubled && dotted);
  // Comparing addresses proves that the three spellings share one mapping, not merely mappings of
  // equal content.
  EXPECT_EQ(first->get(), doubled->get());
  EXPECT_EQ(first->get(), dotted->get());
  // The path kept with the mapping is not altered by the later spellings.
  EXPECT_EQ((*first)->path(), path);
  const auto stats = cache.snapshot_cache_stats();
  EXPECT_EQ(stats.cached_files_count, 1u);
  EXPECT_EQ(stats.cache_misses, 1u);
  EXPECT_EQ(stats.cache_hits, 2u);
}

// Files of 100 bytes each under a budget of 150: only the newest and the most recently used
// older file can stay. The test keeps weak references only, so a mapping lives exactly as long
// as its table entry.
class Eviction : public ::testing::Test {
 protected:
  // The cache calls back into this fixture for the time and the budget, so a test may assign
  // budget in its body and the next mapping uses the new value.
  Eviction()
      : cache(CacheSeams{[this] { return clock.now(); }, [this] { return budget; }, launcher.launcher()}) {}

  void map(const std::string& name) {
    // Every use gets a later time than the one before, so which file is least recently used is
    // never a tie.
    clock.advance();
    auto mapped = cache.get_or_map(paths.at(name));
    ASSERT_TRUE(mapped) << mapped.error();
    // Stored as a weak reference; the strong one in the local result ends with this function,
    // after which only the cache keeps the mapping alive.
    mappings[name] = *mapped;
  }

  // A mapping that has expired was dropped from the table. The names come out in the map's sorted
  // order, so expected lists must be alphabetical whatever the order of use.
  std::vector<std::string> cached_names() const {
    std::vector<std::string> names;
    for (const auto& [name, mapping] : mappings) {
      if (!mapping.expired()) names.push_back(name);
    }
    return names;
  }

  TempDir dir;
  ManualClock clock;
  ManualLauncher launcher;
  std::uint64_t budget = 150;
  std::map<std::string, std::string> paths = {
      {"a", dir.write_pattern_file("a", 100)},
      {"b", dir.write_pattern_file("b", 100)},
      {"c", dir.write_pattern_file("c", 100)},
      {"d", dir.write_pattern_file("d", 100)},
  };
  std::map<std::string, std::weak_ptr<media_engine::MappedFile>> mappings;
  // Declared last so that the clock, the launcher and the budget it uses are built before it and
  // destroyed after it.
  MmapCacheManager cache;
};

TEST_F(Eviction, DropsTheLeastRecentlyUsedButKeepsTheNewestAndTheLastUsedOlderFile) {
  map("a");
  // Two files make 200 bytes against a budget of 150.
  map("b");  // over budget, but a lone older file is never dropped
  EXPECT_EQ(cache.snapshot_cache_stats().cached_files_count, 2u);
  map("c");  // a is the oldest
  auto stats = cache.snapshot_cache_stats();
  EXPECT_EQ(stats.cached_files_count, 2u);
  // Still above the budget of 150: dropping a brings 300 down to 200, and then b is the only older
  // file left and stays.
  EXPECT_EQ(stats.total_mapped_bytes, 200u);
  EXPECT_EQ(cached_names(), (std::vector<std::string>{"b", "c"}));
  map("b");  // a hit refreshes b, so c is now the older one
  // Again 300 bytes: c goes because b was used after it, and b stays as the last older file.
  map("d");
  stats = cache.snapshot_cache_stats();
  EXPECT_EQ(stats.cached_files_count, 2u);
  EXPECT_EQ(stats.cache_misses, 4u);
  EXPECT_EQ(stats.cache_hits, 1u);
  EXPECT_EQ(cached_names(), (std::vector<std::string>{"b", "d"}));
}

TEST_F(Eviction, StopsAsSoonAsTheNewFileFits) {
  // Takes effect although the cache already exists, because the budget is asked for anew.
  budget = 250;
  map("a");
  map("b");
  map("c");  // 300 > 250: dropping a is enough
  EXPECT_EQ(cached_names(), (std::vector<std::string>{"b", "c"}));
}

// There is no older entry to drop, so 100 bytes are admitted under a budget of 10; refusing would
// leave a large film without any mapping.
TEST_F(Eviction, FirstFileLargerThanTheBudgetIsAdmitted) {
  budget = 10;
  map("a");
  const auto stats = cache.snapshot_cache_stats();
  EXPECT_EQ(stats.cached_files_count, 1u);
  EXPECT_EQ(stats.dynamic_cache_budget_bytes, 10u);
}

TEST(ClearMappedCache, MappingsInUseOutliveTheEntries) {
  TempDir dir;
  const std::string path = dir.write_pattern_file("a.mkv", 70'000);
  MmapCacheManager cache;
  ASSERT_TRUE(cache.read_range(path, 0, 10));
  // This reference is what keeps the mapping valid after the clear; the table gives up only its
  // own.
  auto held = cache.get_or_map(path);
  ASSERT_TRUE(held);
  const auto before = cache.snapshot_cache_stats();

  cache.clear_mapped_cache();
  const auto bytes = (*held)->bytes();
  // Looks at the last 1,000 of the 70,000 bytes, far behind the 10 bytes read earlier.
  EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 69'000,
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()) + 70'000),
            TempDir::pattern(69'000, 1'000));
  auto after = cache.snapshot_cache_stats();
  EXPECT_EQ(after.cached_files_count, 0u);
  EXPECT_EQ(after.total_mapped_bytes, 0u);
  // Clearing changes the first two figures, and the budget may differ between two snapshots. With
  // these three made equal, the comparison shows that the clear left the hit, miss and read
  // counters alone.
  after.cached_files_count = before.cached_files_count;
  after.total_mapped_bytes = before.total_mapped_bytes;
  after.dynamic_cache_budget_bytes = before.dynamic_cache_budget_bytes;
  EXPECT_EQ(after, before);
}

TEST(EvictPath, DropsOneEntry) {
  TempDir dir;
  const std::string a = dir.write_pattern_file("a", 10);
  const std::string b = dir.write_pattern_file("b", 10);
  MmapCacheManager cache;
  ASSERT_TRUE(cache.get_or_map(a) && cache.get_or_map(b));
  // The result tells whether an entry was dropped, so the second call on the same path returns
  // false.
  EXPECT_TRUE(cache.evict_path(a));
  EXPECT_FALSE(cache.evict_path(a));
  EXPECT_EQ(cache.snapshot_cache_stats().cached_files_count, 1u);
}

TEST(DropListener, HearsEveryEvictionAndClearWithOrWithoutAnEntry) {
  // Files handed on from range reads may be of paths the cache holds no longer.
  TempDir dir;
  const std::string a = dir.write_pattern_file("a", 10);
  MmapCacheManager cache;
  int heard = 0;
  cache.set_drop_listener([&] { ++heard; });
  ASSERT_TRUE(cache.get_or_map(a));
  EXPECT_TRUE(cache.evict_path(a));
  // The count is already right when evict_path returns, so the listener is called during the call
  // and not later.
  EXPECT_EQ(heard, 1);
  // Returns false as there is no entry, yet the listener is still told.
  EXPECT_FALSE(cache.evict_path(dir.path("never-mapped")));
  EXPECT_EQ(heard, 2);
  cache.clear_mapped_cache();
  EXPECT_EQ(heard, 3);
  // The table was just cleared, so this read creates a new mapping, and even that stays silent.
  ASSERT_TRUE(cache.read_range(a, 0, 5));
  EXPECT_EQ(heard, 3);  // reads and mappings drop nothing
}

TEST(EvictPath, AFolderDropsEveryEntryBelowIt) {
  TempDir dir;
  std::filesystem::create_directories(dir.path("season/extras"));
  std::filesystem::create_directories(dir.path("season-2"));
  MmapCacheManager cache;
  for (const char* name : {"season/e01.mkv", "season/extras/e02.mkv", "season-2/e01.mkv"}) {
    ASSERT_TRUE(cache.get_or_map(dir.write_pattern_file(name, 10))) << name;
  }
  // The trailing separator must not matter. Both files under season go, including the one in the
  // nested folder; season-2 is compared as a whole name and is not below season.
  EXPECT_TRUE(cache.evict_path(dir.path("season/")));
  EXPECT_EQ(cache.snapshot_cache_stats().cached_files_count, 1u);  // a sibling that shares the prefix stays
}

}  // namespace
