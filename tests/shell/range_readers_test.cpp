// The web process's table of files handed over for range reads: what it keeps, what it closes,
// and how much a read of a file as it is now answers.
#include "web_extension/range_readers.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using web_extension::RangeReader;
using web_extension::RangeReaderTable;

// F_GETFD changes nothing and fails on a closed number. The system may give a closed number to the
// next file opened, so ask before opening another.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Each open() returns a new descriptor; keep() passes the duty to close it on to the table.
struct Files {
  Files() : folder(std::filesystem::temp_directory_path() / ("range-readers-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ten.bin", std::ios::binary) << "0123456789";
  }
  ~Files() { std::filesystem::remove_all(folder); }
  int open() const { return ::open((folder / "ten.bin").c_str(), O_RDONLY | O_CLOEXEC); }
  std::filesystem::path folder;
};

TEST(RangeReaderTable, KeepsOnePerPageAndPathAndClosesWhatItDrops) {
  Files files;
  RangeReaderTable table;
  // Three descriptors of one file have different numbers, which lets the test tell which of them
  // an entry holds.
  const int first = files.open();
  const int second = files.open();
  const int other_page = files.open();
  table.keep(1, "/a", {first, 64});
  table.keep(1, "/a", {second, 64});  // the same path again replaces the first
  table.keep(2, "/a", {other_page, 64});
  EXPECT_FALSE(is_open(first));
  EXPECT_EQ(table.find(1, "/a")->descriptor, second);
  EXPECT_EQ(table.find(2, "/a")->descriptor, other_page);
  EXPECT_FALSE(table.find(1, "/b"));

  // The number has to grow when a page is revoked, so whoever noted it earlier can tell that
  // entries were withdrawn since.
  const std::uint64_t before = table.generation();
  table.revoke_page(1);
  EXPECT_FALSE(is_open(second));
  EXPECT_TRUE(is_open(other_page));
  EXPECT_FALSE(table.find(1, "/a"));
  EXPECT_GT(table.generation(), before);
  table.revoke_all();
  EXPECT_FALSE(is_open(other_page));
  EXPECT_EQ(table.size(), 0u);
}

TEST(RangeReaderTable, AFullTableClosesTheLeastRecentlyUsed) {
  Files files;
  RangeReaderTable table;
  std::vector<int> fds;
  for (std::size_t i = 0; i < RangeReaderTable::kCapacity; ++i) {
    fds.push_back(files.open());
    table.keep(1, "/" + std::to_string(i), {fds.back(), 64});
  }
  ASSERT_TRUE(table.find(1, "/0"));  // used again: "/1" is now the oldest
  // One entry over the capacity: the size stays the same because an old entry makes room.
  table.keep(1, "/new", {files.open(), 64});
  EXPECT_EQ(table.size(), RangeReaderTable::kCapacity);
  EXPECT_FALSE(is_open(fds[1]));
  EXPECT_TRUE(is_open(fds[0]));
  EXPECT_FALSE(table.find(1, "/1"));
}

TEST(LocalReadLength, CutsAtTheEndAndLeavesReadsOverTheLimitToTheShell) {
  Files files;
  RangeReaderTable table;  // closes the descriptor at its end
  const RangeReader reader{files.open(), 6};
  table.keep(1, "/ten", reader);
  struct Case {
    std::uint64_t offset;
    std::uint64_t length;
    std::optional<std::uint64_t> count;
  };
  // The file has 10 bytes and the limit is 6. The length is cut to the file's end before it meets
  // the limit: from offset 4 a huge length shrinks to 6 and passes, from offset 3 it shrinks to 7
  // and is left to the shell. Adding offset and length would wrap around here: 4 + UINT64_MAX
  // gives 3.
  for (const Case& c : {Case{0, 4, 4}, Case{8, 5, 2}, Case{10, 5, 0}, Case{99, 5, 0}, Case{3, 0, 0},
                        Case{4, UINT64_MAX, 6}, Case{0, 7, std::nullopt}, Case{3, UINT64_MAX, std::nullopt}}) {
    EXPECT_EQ(web_extension::local_read_length(reader, c.offset, c.length), c.count) << c.offset << "+" << c.length;
  }
  EXPECT_FALSE(web_extension::local_read_length({-1, 6}, 0, 4)) << "a descriptor that cannot be measured";
}

TEST(ReadAt, ReadsUpToTheEndOfTheFileAsItIsNow) {
  Files files;
  RangeReaderTable table;
  const RangeReader reader{files.open(), 64};
  table.keep(1, "/ten", reader);
  std::vector<std::byte> target(8);
  // From offset 6, four of the ten bytes are left for a buffer of eight. After the file is cut to
  // 7 bytes the same read gives one, so the size must not be remembered from an earlier read.
  EXPECT_EQ(web_extension::read_at(reader, 6, target), 4u);
  EXPECT_EQ(static_cast<char>(target[0]), '6');
  std::filesystem::resize_file(files.folder / "ten.bin", 7);
  EXPECT_EQ(web_extension::read_at(reader, 6, target), 1u);
  // A failed read gives no value at all, so it cannot be taken for a count of zero.
  EXPECT_FALSE(web_extension::read_at({-1, 64}, 0, target));
}

}  // namespace
