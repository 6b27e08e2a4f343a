/*
 * Checks two GInputStreams, one over bytes in memory and one over a range of a file, by reading
 * them to the end and comparing the result with a computed pattern. The memory stream is read
 * through the non-blocking pollable calls, the file stream through asynchronous reads whose
 * callbacks run while the test turns the main context. Both loops also check that no read returns
 * more than kSchemeChunkBytes, and the last test covers a file shorter than the range and a read
 * that fails.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <memory>
#include <span>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "shell/bytes_stream.h"
#include "shell/file_range_stream.h"
#include "shell/scheme_chunk.h"

namespace {

// i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so a piece taken 256 bytes
// off shows. Byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which leaves 1 in eight bits.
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
    // Returns 0 at the end and -1 on an error, and both end the loop. A stream with nothing ready
    // would report G_IO_ERROR_WOULD_BLOCK, which fails the check below, so it has to have its data
    // at hand on every call.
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

// In the first four rows the range is the whole file. The memory stream test uses only file_size
// and has no range.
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
    // Gives up the test's reference before the first read, so the stream has to hold one of its
    // own.
    g_bytes_unref(bytes);
    EXPECT_EQ(drain(stream), data) << c.what;
    g_object_unref(stream);
  }
}

// Reads `stream` to its end as WebKit does, with asynchronous reads of 8 KiB on the main loop;
// every piece must fit in kSchemeChunkBytes.
std::vector<std::uint8_t> drain_async(GInputStream* stream) {
  // GIO writes into the buffer while a read is pending, so this object must outlive every read. It
  // can live on the stack because drain_async does not return before done is set.
  struct Drain {
    GInputStream* stream;
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[8192];
    bool done = false;
    // A GInputStream allows one pending operation at a time, so the next read starts only after
    // the callback has finished the previous one.
    static void next(Drain* drain) {
      g_input_stream_read_async(drain->stream, drain->buffer, sizeof drain->buffer, G_PRIORITY_DEFAULT, nullptr,
                                [](GObject*, GAsyncResult* result, gpointer data) {
                                  auto* drain = static_cast<Drain*>(data);
                                  GError* error = nullptr;
                                  const gssize got = g_input_stream_read_finish(drain->stream, result, &error);
                                  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
                                  if (got <= 0) {
                                    drain->done = true;
                                    return;
                                  }
                                  EXPECT_LE(static_cast<std::size_t>(got), shell::kSchemeChunkBytes);
                                  drain->out.insert(drain->out.end(), drain->buffer, drain->buffer + got);
                                  next(drain);
                                },
                                drain);
    }
  } drain{stream, {}, {}};
  // Starts only the first read; the callbacks that start the others run inside the context
  // iterations, which sleep until something is ready.
  Drain::next(&drain);
  while (!drain.done) g_main_context_iteration(nullptr, TRUE);
  return drain.out;
}

TEST(SchemeStreams, FileRangeStreamAnswersTheRangeInSmallPieces) {
  // Starting at 5 makes the range straddle the block boundaries of the file. It ends 17 - 5 = 12
  // bytes before the file does, so the stream has to stop at the end of the range and not at that
  // of the file.
  const StreamCase blocks[] = {{"several blocks and a tail", 3 * shell::kFileRangeBlockBytes + 17, 5, 3 * shell::kFileRangeBlockBytes}};
  for (const StreamCase& c : {kCases[0], kCases[1], kCases[2], kCases[3], kCases[4], blocks[0]}) {
    const std::vector<std::uint8_t> data = pattern(c.file_size);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    if (!data.empty()) {
      ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    }
    // The bytes may still sit in the stdio buffer, where the second descriptor opened below would
    // not see them.
    std::fflush(file);
    // A tmpfile has no name to open; its entry under /proc/self/fd opens the same file again, with
    // a read position of its own.
    auto opened = platform::File::open_read("/proc/self/fd/" + std::to_string(fileno(file)));
    ASSERT_TRUE(opened);
    GInputStream* stream =
        shell::file_range_stream_new(std::make_shared<const platform::File>(std::move(*opened)), c.first, c.length);
    const std::vector<std::uint8_t> expected(data.begin() + static_cast<std::ptrdiff_t>(c.first),
                                             data.begin() + static_cast<std::ptrdiff_t>(c.first + c.length));
    EXPECT_EQ(drain_async(stream), expected) << c.what;
    g_object_unref(stream);
    std::fclose(file);
  }
}

TEST(SchemeStreams, FileRangeStreamEndsEarlyForAFileThatShrankAndReportsReadErrors) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::vector<std::uint8_t> data = pattern(1000);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
  std::fflush(file);
  auto opened = platform::File::open_read("/proc/self/fd/" + std::to_string(fileno(file)));
  ASSERT_TRUE(opened);
  // Both streams below share this one open file, and each keeps its own position in its range.
  auto shared = std::make_shared<const platform::File>(std::move(*opened));
  // Asked for 5000 bytes of a 1000-byte file: the answer ends at the file's end.
  GInputStream* shrunk = shell::file_range_stream_new(shared, 0, 5000);
  EXPECT_EQ(drain_async(shrunk), data);
  g_object_unref(shrunk);

  // The last argument takes the place of the real file read, so the error comes every time without
  // a broken disk.
  GInputStream* failing = shell::file_range_stream_new(
      shared, 0, 1000, [](const platform::File&, std::uint64_t, std::span<std::byte>) -> tl::expected<std::size_t, platform::SystemError> {
        return tl::unexpected(platform::SystemError{EIO});
      });
  std::uint8_t buffer[100];
  // Both the result and the signal that ends the loop below: the callback fills it through the
  // pointer passed as user data, so it has to stay alive until then.
  GError* error = nullptr;
  g_input_stream_read_async(failing, buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr,
                            [](GObject* source, GAsyncResult* result, gpointer data) {
                              GError** error = static_cast<GError**>(data);
                              EXPECT_EQ(g_input_stream_read_finish(G_INPUT_STREAM(source), result, error), -1);
                            },
                            &error);
  while (error == nullptr) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(error->domain, G_IO_ERROR);
  // EIO is error 5 on Linux; the text passes on both the system's message and the number.
  EXPECT_STREQ(error->message, "read failed: Input/output error (os error 5)");
  g_error_free(error);
  g_object_unref(failing);
  std::fclose(file);
}

}  // namespace
