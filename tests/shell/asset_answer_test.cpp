// The asset protocol's answers, and that a slow disk holds up only the request that reads it.
#include "shell/asset_answer.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../media_engine/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// With no reserved characters allowed through, the slashes are escaped too, so "/tmp/a.mp4"
// becomes "%2Ftmp%2Fa.mp4", one segment after the host. GLib allocates the escaped string, hence
// the copy into url before g_free.
std::string asset_url(const std::string& path) {
  char* escaped = g_uri_escape_string(path.c_str(), nullptr, FALSE);
  std::string url = "asset://localhost/" + std::string(escaped);
  g_free(escaped);
  return url;
}

// Runs the default main context until `ready` holds.
template <class Condition>
void iterate_until(Condition ready) {
  while (!ready()) g_main_context_iteration(nullptr, TRUE);
}

// Reads a body to its end as WebKit does: asynchronous 8 KiB reads on the main loop.
class AsyncDrain {
 public:
  // The first read starts in the constructor and hands GLib this object's address, so the reader
  // must stay at that address until done() holds.
  explicit AsyncDrain(GInputStream* stream) : stream_(stream) { next(); }
  bool done() const { return done_; }
  const std::string& bytes() const { return out_; }

 private:
  void next() {
    // One read is outstanding at a time, because the next one is started from the callback of the
    // last; that is what lets them share buffer_.
    g_input_stream_read_async(stream_, buffer_, sizeof buffer_, G_PRIORITY_DEFAULT, nullptr, on_read, this);
  }
  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<AsyncDrain*>(data);
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    // Zero is the end of the stream and a negative count a failed read. Both finish the drain, so
    // a failure shows as a body shorter than expected.
    if (got <= 0) {
      self->done_ = true;
      return;
    }
    // The bytes have to be copied out before next() lets GLib write into buffer_ again.
    self->out_.append(self->buffer_, static_cast<std::size_t>(got));
    self->next();
  }

  // Borrowed: the tests drop the reference themselves once the body is read.
  GInputStream* stream_;
  std::string out_;
  char buffer_[8192];
  bool done_ = false;
};

std::string drain(GInputStream* stream) {
  AsyncDrain reader(stream);
  iterate_until([&] { return reader.done(); });
  return reader.bytes();
}

struct Answer {
  std::optional<shell::AssetReply> reply;
  std::string body;
};

shell::AssetFiles real_files() {
  shell::AssetFiles files;
  files.path_allowed = [](const fs::path&) { return true; };
  return files;
}

TEST(AssetAnswer, StatusesHeadersAndBodies) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mp4", 1000);
  const std::string fifo = dir.path("pipe.mp4");
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a blocking
  // open would hang this case.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  shell::AssetFiles files = real_files();
  // The prefix check separates the two refusals: a missing file inside the directory passes it and
  // gives 404, while a path outside it gives 403.
  files.path_allowed = [&](const fs::path& path) { return path.string().starts_with(dir.path("")); };
  const auto shared = std::make_shared<const shell::AssetFiles>(files);

  // An empty content_range expects no such header, and a body_size of 0 leaves the size unchecked
  // except against the reply's own length.
  struct Case {
    std::string uri, range;
    int status;
    std::string content_range;
    std::size_t body_size;
  };
  // The file has offsets 0 to 999 and ranges include both ends, so 10-19 is ten bytes, and 1000-
  // starts one past the last byte and cannot be satisfied.
  const std::vector<Case> cases = {
      {asset_url(file), "", 200, "", 1000},
      {asset_url(file), "bytes=10-19", 206, "bytes 10-19/1000", 10},
      {asset_url(file), "bytes=1000-", 416, "bytes */1000", 21},
      {asset_url(dir.path("missing.mp4")), "", 404, "", 0},
      {asset_url(fifo), "", 403, "", 0},  // opened without blocking, refused before a read
      {asset_url("/etc/passwd"), "", 403, "", 0},
      {"asset://localhost/relative", "", 400, "", 0},
  };
  for (const Case& c : cases) {
    Answer answer;
    shell::answer_asset_request({c.uri, c.range}, shared, [&](shell::AssetReply reply) { answer.reply = std::move(reply); });
    // The reply may arrive from a later turn of the main loop, so the loop runs here while answer,
    // captured by reference, is still alive.
    iterate_until([&] { return answer.reply.has_value(); });
    EXPECT_EQ(answer.reply->status, c.status) << c.uri << " " << c.range;
    std::string content_range;
    for (const auto& [name, value] : answer.reply->headers)
      if (name == "Content-Range") content_range = value;
    EXPECT_EQ(content_range, c.content_range) << c.uri;
    const std::string body = drain(answer.reply->body);
    EXPECT_EQ(static_cast<std::int64_t>(body.size()), answer.reply->length) << c.uri;
    if (c.body_size > 0) {
      EXPECT_EQ(body.size(), c.body_size) << c.uri;
    }
    if (c.status == 206) {
      // The pattern is taken from offset 10 for 10 bytes, so a body of the right length read from
      // the wrong place fails.
      EXPECT_EQ(body, std::string(reinterpret_cast<const char*>(TempDir::pattern(10, 10).data()), 10));
    }
    // The callback's receiver owns a reference to the body, on error replies as well.
    g_object_unref(answer.reply->body);
  }
}

// The first request's disk work is held (a stalled drive); the second is answered and read to
// its end meanwhile, and the first completes once the disk answers.
TEST(AssetAnswer, ASecondRequestIsAnsweredWhileTheFirstOnesDiskWorkIsHeld) {
  // One round stalls the open, the other lets the open pass and stalls the reads.
  for (const bool hold_open : {true, false}) {
    TempDir dir;
    const std::string slow = dir.write_pattern_file("slow.mkv", 600'000);
    const std::string quick = dir.write_pattern_file("quick.mkv", 300'000);
    std::promise<void> release;
    // A shared future can be copied into both callbacks and waited on repeatedly; after the
    // release, later waits return at once.
    std::shared_future<void> released = release.get_future().share();
    // Starts at a value no open file has, and is atomic because the callbacks may run off the
    // test's thread.
    std::atomic<std::intptr_t> slow_handle{-1};

    shell::AssetFiles files = real_files();
    files.open = [=, &slow_handle](const std::string& path) {
      if (hold_open && path == slow) released.wait();
      auto opened = platform::open_regular_file(path);
      // The reader is given a file but no path, so the slow file is recognised by the handle noted
      // here.
      if (opened && path == slow) slow_handle = opened->file.native_handle();
      return opened;
    };
    files.reader = [=, &slow_handle](const platform::File& file, std::uint64_t offset, std::span<std::byte> buffer) {
      if (!hold_open && file.native_handle() == slow_handle) released.wait();
      return file.read_at(offset, buffer);
    };
    const auto shared = std::make_shared<const shell::AssetFiles>(files);

    Answer first, second;
    // Optional because a drain begins reading when constructed, which has to wait for the first
    // reply; emplace then builds it in place, at its final address.
    std::optional<AsyncDrain> first_body;
    shell::answer_asset_request({asset_url(slow), ""}, shared, [&](shell::AssetReply reply) {
      first.reply = std::move(reply);
      first_body.emplace(first.reply->body);
    });
    shell::answer_asset_request({asset_url(quick), ""}, shared, [&](shell::AssetReply reply) { second.reply = std::move(reply); });
    // If the held work ran on the main loop, this wait would not end, since the release comes only
    // further down.
    iterate_until([&] { return second.reply.has_value(); });
    EXPECT_EQ(second.reply->status, 200);
    EXPECT_EQ(drain(second.reply->body).size(), 300'000u) << "hold_open " << hold_open;
    // With the open held there is no first body yet; with the reads held there is one that is not
    // done. The condition covers both.
    EXPECT_FALSE(first_body && first_body->done()) << "hold_open " << hold_open;

    release.set_value();
    iterate_until([&] { return first_body && first_body->done(); });
    const std::string& body = first_body->bytes();
    // Must stop the test on a short body, as the next check takes iterators up to offset 300,010.
    ASSERT_EQ(body.size(), 600'000u);
    EXPECT_EQ(std::vector<std::uint8_t>(body.begin() + 300'000, body.begin() + 300'010), TempDir::pattern(300'000, 10));
    g_object_unref(first.reply->body);
    g_object_unref(second.reply->body);
  }
}

}  // namespace
