// A range whose copy cannot be allocated answers an error text. Not run under the sanitizers:
// their allocators end the process on a failed allocation instead of throwing.
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "media_engine/mmap_cache.h"
#include "media_engine/plain_file_read.h"
#include "temp_dir.h"

namespace {

bool overcommit_always() {
  std::ifstream mode("/proc/sys/vm/overcommit_memory");
  int value = 0;
  return mode >> value && value == 1;
}

TEST(RangeAllocation, CopyThatCannotBeAllocatedAnswersAnError) {
  // With unconditional overcommit the allocation would succeed and filling it would exhaust memory.
  if (overcommit_always()) GTEST_SKIP() << "memory overcommit is unconditional here";
  TempDir dir;
  const std::string path = dir.path("sparse.bin");
  { std::ofstream create(path); }
  ASSERT_EQ(::truncate(path.c_str(), std::int64_t{1} << 40), 0);  // 1 TiB, all holes

  media_engine::MmapCacheManager cache;
  auto mapped = cache.read_range(path, 0, UINT64_MAX);
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error(), "Gagal membaca byte: Cannot allocate memory (os error 12)");
  auto plain = media_engine::read_plain_file_range(path, 0, UINT64_MAX);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "Gagal membaca byte: Cannot allocate memory (os error 12)");
  // A small range of the same file still reads.
  auto small = cache.read_range(path, 12345, 10);
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, std::vector<std::uint8_t>(10, 0));
}

}  // namespace
