/*
 * Runs the POSIX side of the platform layer against real files, FIFOs, a device, shared memory and
 * the system's own figures. The tests depend on errno values and mkfifo, so they are left out on
 * Windows. Most build their own input in a fresh folder and check both what is accepted and the
 * exact code of a refusal.
 */
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "../media_engine/temp_dir.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/path_key.h"
#include "platform/shared_memory.h"
#include "platform/system_error.h"
#include "platform/system_memory.h"

namespace {

#if !defined(_WIN32)
// POSIX codes, texts, FIFOs and devices; the Windows forms are in win32_platform_test.cpp.
TEST(SystemErrorText, IsTheMessageWithTheCode) {
  EXPECT_EQ(platform::system_error_text({ENOENT}), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::system_error_text({EISDIR}), "Is a directory (os error 21)");
}

TEST(ComparablePathKey, ComparesComponentByComponent) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // Repeated slashes, a "." inside the path and a trailing slash do not count, but a leading "."
  // does. ".." is kept, since /media/../a need not be /a when /media is a symbolic link. Case
  // matters and a backslash is an ordinary character, so the Windows prefix has no meaning here.
  const std::vector<Case> cases = {
      {"/media/a.mkv", "/media//a.mkv", true},
      {"/media/a.mkv", "/media/./a.mkv", true},
      {"/media/dir/", "/media/dir", true},
      {"//media/a", "/media/a", true},
      {"./a", "a", false},
      {"./a", "././a", true},
      {"/media/a.mkv", "/media/A.mkv", false},
      {"/media/../a", "/a", false},
      {"media\\a.mkv", "media/a.mkv", false},
      {"\\\\?\\/x", "/x", false},
      {"/", "///", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::comparable_path_key(c.a) == platform::comparable_path_key(c.b), c.same)
        << c.a << " vs " << c.b;
  }
}

TEST(File, OpensReadsAndPositions) {
  TempDir dir;
  const std::string path = dir.write_pattern_file("f.bin", 1000);
  auto file = platform::File::open_read(path);
  ASSERT_TRUE(file);
  auto status = file->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, 1000u);
  EXPECT_TRUE(status->is_regular);

  std::vector<std::byte> buffer(10);
  ASSERT_TRUE(file->seek_from_start(990));
  auto n = file->read(buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 10u);
  EXPECT_EQ(static_cast<std::uint8_t>(buffer[0]), TempDir::pattern_byte(990));
  // The first read ended exactly at byte 1000; at the end of the file a read succeeds with 0 bytes
  // instead of failing.
  n = file->read(buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  // The offset is given with the call, so it does not matter that the position stands at the end.
  auto at = file->read_at(5, buffer);
  ASSERT_TRUE(at);
  EXPECT_EQ(static_cast<std::uint8_t>(buffer[0]), TempDir::pattern_byte(5));

  // UINT64_MAX does not fit the signed offset of a POSIX seek, so it has to come back as an error
  // and not as some other position.
  auto far = file->seek_from_start(UINT64_MAX);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().code, EINVAL);
}

TEST(File, MissingFileAnswersTheSystemError) {
  TempDir dir;
  auto file = platform::File::open_read(dir.path("missing"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, ENOENT);
}

TEST(FileMapping, MapsRegularFilesOnly) {
  TempDir dir;
  const std::string empty = dir.write_pattern_file("empty", 0);
  auto empty_file = platform::File::open_read(empty);
  ASSERT_TRUE(empty_file);
  // mmap refuses a length of 0, so an empty file needs an answer of its own: a mapping without
  // bytes.
  auto empty_map = platform::FileMapping::map_read_only(*empty_file, 0);
  ASSERT_TRUE(empty_map);
  EXPECT_TRUE(empty_map->bytes().empty());

  // A FIFO without a writer opens at once (non-blocking) and is refused for mapping.
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto fifo_file = platform::File::open_read(fifo);
  ASSERT_TRUE(fifo_file);
  EXPECT_FALSE(fifo_file->status()->is_regular);
  // The length is 0 as for the empty file above, so it is the kind of file that is refused and not
  // its size.
  auto fifo_map = platform::FileMapping::map_read_only(*fifo_file, 0);
  ASSERT_FALSE(fifo_map);
  EXPECT_EQ(fifo_map.error().code, ENODEV);

  const std::string data = dir.write_pattern_file("data", 5000);
  auto data_file = platform::File::open_read(data);
  auto data_map = platform::FileMapping::map_read_only(*data_file, 5000);
  ASSERT_TRUE(data_map);
  // 5000 is no multiple of the page size; the view has the length asked for, not one rounded up to
  // whole pages.
  ASSERT_EQ(data_map->bytes().size(), 5000u);
  EXPECT_EQ(static_cast<std::uint8_t>(data_map->bytes()[4999]), TempDir::pattern_byte(4999));
}

TEST(OpenRegularFile, RefusesWhatIsNotAPlainFileWithoutBlocking) {
  TempDir dir;
  const std::string data = dir.write_pattern_file("data", 300);
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would never return
  struct Case {
    std::string path;
    int error;  // 0: opens
  };
  // An empty name stands for the folder itself. Folder, FIFO or device, and missing file can be
  // told apart by their codes.
  for (const Case& c : {Case{data, 0}, Case{dir.path(""), EISDIR}, Case{fifo, ENODEV}, Case{"/dev/null", ENODEV},
                        Case{dir.path("missing"), ENOENT}}) {
    auto opened = platform::open_regular_file(c.path);
    if (c.error == 0) {
      ASSERT_TRUE(opened) << c.path;
      EXPECT_EQ(opened->size, 300u);
    } else {
      ASSERT_FALSE(opened) << c.path;
      EXPECT_EQ(opened.error().code, c.error) << c.path;
    }
  }
}

TEST(SharedMemory, ReadsWhatTheBlockHoldsAndRefusesMoreThanThat) {
  std::vector<std::byte> bytes(10000);
  // The cast keeps the low byte, so the values run through all 256 before they repeat.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(i * 7);
  auto block = platform::SharedMemoryBlock::create_with("tavelo-test", bytes);
  ASSERT_TRUE(block.has_value());
  // A failed size query becomes 0 and fails the comparison as well.
  ASSERT_EQ(platform::shared_block_size(block->descriptor()).value_or(0), bytes.size());

  std::vector<std::byte> whole(bytes.size());
  ASSERT_TRUE(platform::read_shared_block(block->descriptor(), whole).has_value());
  EXPECT_EQ(whole, bytes);
  // Asking for less than the block holds is allowed and gives its first bytes.
  std::vector<std::byte> head(100);
  ASSERT_TRUE(platform::read_shared_block(block->descriptor(), head).has_value());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  // An answer claiming more than its block holds is refused, never padded.
  std::vector<std::byte> longer(bytes.size() + 1);
  // With pages of 4 KiB, byte 10001 still lies within the third page of the block, so the refusal
  // has to go by the exact size and not by what is mapped.
  EXPECT_FALSE(platform::read_shared_block(block->descriptor(), longer).has_value());
  // The check a reader makes before it allocates for the block.
  EXPECT_TRUE(platform::check_shared_block_holds(block->descriptor(), bytes.size()).has_value());
  EXPECT_FALSE(platform::check_shared_block_holds(block->descriptor(), bytes.size() + 1).has_value());
}

TEST(SystemMemory, ReportsPlausibleFigures) {
  auto status = platform::query_memory_status();
  ASSERT_TRUE(status);
  EXPECT_GT(status->total_bytes, 0u);
  // The load is a percentage, so 100 is its upper bound whatever machine runs the test.
  EXPECT_LE(status->load_percent, 100u);
  EXPECT_GT(platform::logical_processor_count(), 0u);
  EXPECT_EQ(platform::os_name(), "Linux (x86_64)");
}

#endif  // !_WIN32

}  // namespace
