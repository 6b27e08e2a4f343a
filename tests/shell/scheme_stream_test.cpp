#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "shell/bytes_stream.h"
#include "shell/file_range_stream.h"
#include "shell/scheme_chunk.h"

namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Reads `stream` to its end through the non-blocking call WebKit's asynchronous reads use,
// with WebKit's 8 KiB buffer; every piece must fit in kSchemeChunkBytes.
std::vector<std::uint8_t> drain(GInputStream* stream) {
  EXPECT_TRUE(G_IS_POLLABLE_INPUT_STREAM(stream));
  auto* pollable = G_POLLABLE_INPUT_STREAM(stream);
  EXPECT_TRUE(g_pollable_input_stream_can_poll(pollable));
  EXPECT_TRUE(g_pollable_input_stream_is_readable(pollable));
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[8192];
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_pollable_input_stream_read_nonblocking(pollable, buffer, sizeof buffer, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    if (got <= 0) break;
    EXPECT_LE(static_cast<std::size_t>(got), shell::kSchemeChunkBytes);
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

struct StreamCase {
  const char* what;
  std::size_t file_size;
  std::uint64_t first;
  std::uint64_t length;
};

const StreamCase kCases[] = {
    {"empty", 0, 0, 0},
    {"one byte", 1, 0, 1},
    {"exactly one piece", shell::kSchemeChunkBytes, 0, shell::kSchemeChunkBytes},
    {"many pieces and a tail", 100'003, 0, 100'003},
    {"inner range", 100'003, 12'345, 50'000},
};

TEST(SchemeStreams, BytesStreamAnswersAllBytesInSmallPieces) {
  for (const StreamCase& c : kCases) {
    std::vector<std::uint8_t> data = pattern(c.file_size);
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GInputStream* stream = shell::bytes_stream_new(bytes);
    g_bytes_unref(bytes);
    EXPECT_EQ(drain(stream), data) << c.what;
    g_object_unref(stream);
  }
}

TEST(SchemeStreams, FileRangeStreamAnswersTheRangeInSmallPieces) {
  for (const StreamCase& c : kCases) {
    const std::vector<std::uint8_t> data = pattern(c.file_size);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    if (!data.empty()) ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    std::fflush(file);
    auto opened = platform::File::open_read("/proc/self/fd/" + std::to_string(fileno(file)));
    ASSERT_TRUE(opened);
    GInputStream* stream = shell::file_range_stream_new(std::move(*opened), c.first, c.length);
    const std::vector<std::uint8_t> expected(data.begin() + static_cast<std::ptrdiff_t>(c.first),
                                             data.begin() + static_cast<std::ptrdiff_t>(c.first + c.length));
    EXPECT_EQ(drain(stream), expected) << c.what;
    g_object_unref(stream);
    std::fclose(file);
  }
}

}  // namespace
