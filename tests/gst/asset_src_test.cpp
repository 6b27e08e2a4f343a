// The asset:// source element in real pipelines: playbin plays and seeks a generated H.264/AAC
// MP4, a plain pipeline reads a file's exact bytes, and bad URIs or files are refused.
#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string asset_uri(const fs::path& path) {
  gchar* escaped = g_uri_escape_string(path.c_str(), nullptr, FALSE);
  std::string uri = std::string("asset://localhost/") + escaped;
  g_free(escaped);
  return uri;
}

// The folder and the film are made once and shared by the suite. Tests add files under names of
// their own, and none may create "missing.mp4", which has to stay absent.
class AssetSrc : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = new fs::path(fs::temp_directory_path() / ("tavelo-gst-" + std::to_string(::getpid())));
    fs::create_directories(*folder_ / "a folder");
    // The film's name holds a space, a non-ASCII letter and parentheses, so playing it also tests
    // the URI escaping. The single quotes keep the shell from splitting or interpreting that name.
    std::string command = std::string(TAVELO_FFMPEG) +
                          " -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3"
                          " -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac"
                          " -shortest '" + (*folder_ / "film é (1).mp4").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }

  // Waits for one of `types` or an error; returns the message type seen (0 on time-out).
  static GstMessageType wait_for(GstElement* pipeline, int types, std::string* error_text = nullptr) {
    GstBus* bus = gst_element_get_bus(pipeline);
    // Errors are added to the mask so that a failed pipeline ends the wait at once instead of
    // after 20 s. Messages outside the mask are dropped while waiting, so callers must wait for
    // messages in the order they arrive.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                     static_cast<GstMessageType>(types | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    // The value 0 is no message type a test asks for, so a time-out fails the caller's comparison
    // just as an error does.
    if (!message) return static_cast<GstMessageType>(0);
    GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ERROR && error_text) {
      // Parsing hands over a copy of the error, which this function has to free.
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      *error_text = error->message;
      g_error_free(error);
    }
    gst_message_unref(message);
    return type;
  }

  static fs::path* folder_;
};

fs::path* AssetSrc::folder_ = nullptr;

// Preroll, duration, seek, position and end of stream are checked in that order on one pipeline,
// since each step relies on the state the previous one reached.
TEST_F(AssetSrc, PlaybinPlaysAndSeeksAnMp4) {
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  ASSERT_NE(playbin, nullptr);
  g_object_set(playbin, "uri", asset_uri(*folder_ / "film é (1).mp4").c_str(), "video-sink",
               gst_element_factory_make("fakesink", nullptr), "audio-sink", gst_element_factory_make("fakesink", nullptr),
               nullptr);
  std::string error;
  // PAUSED makes the pipeline preroll, and ASYNC_DONE reports that it has. Duration and seeking
  // are not dependable before that.
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  ASSERT_EQ(wait_for(playbin, GST_MESSAGE_ASYNC_DONE, &error), GST_MESSAGE_ASYNC_DONE) << error;

  gint64 duration = 0;
  ASSERT_TRUE(gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration));
  EXPECT_NEAR(static_cast<double>(duration) / GST_SECOND, 3.0, 0.1);

  // FLUSH drops the queued data and prerolls again, which is why a second ASYNC_DONE follows; the
  // first was already taken off the bus. ACCURATE asks for 2 s itself rather than a convenient
  // point nearby. At 25 frames per second a frame lasts 0.04 s, so the tolerance of 0.1 s is under
  // three frames.
  ASSERT_TRUE(gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 2 * GST_SECOND));
  ASSERT_EQ(wait_for(playbin, GST_MESSAGE_ASYNC_DONE, &error), GST_MESSAGE_ASYNC_DONE) << error;
  gint64 position = 0;
  ASSERT_TRUE(gst_element_query_position(playbin, GST_FORMAT_TIME, &position));
  EXPECT_NEAR(static_cast<double>(position) / GST_SECOND, 2.0, 0.1);

  // A fakesink does not follow the clock by default, so the remaining second of film need not take
  // a second to reach the end.
  gst_element_set_state(playbin, GST_STATE_PLAYING);
  EXPECT_EQ(wait_for(playbin, GST_MESSAGE_EOS, &error), GST_MESSAGE_EOS) << error;
  // An element has to be back in the NULL state before its last reference is dropped.
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
}

TEST_F(AssetSrc, ReadsTheExactBytesOfAFile) {
  fs::path file = *folder_ / "bytes.bin";
  // The size is no multiple of a usual block size, so the end of the file is a short read: blocks
  // of 4096 bytes would give 73 full ones and 993 bytes. The fixed seed repeats the same content
  // in each run, and random content makes a lost, repeated or shifted block show.
  std::string bytes(300'001, '\0');
  std::mt19937 random(7);
  for (auto& byte : bytes) byte = static_cast<char>(random());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the source opens it.
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  GError* error = nullptr;
  GstElement* source = gst_element_make_from_uri(GST_URI_SRC, asset_uri(file).c_str(), nullptr, &error);
  ASSERT_NE(source, nullptr) << (error ? error->message : "");
  // The factory's name shows that the asset scheme led to the element under test and not to some
  // other source.
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(source)), "taveloassetsrc");
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  GstElement* pipeline = gst_pipeline_new(nullptr);
  // The bin takes over the floating references of both elements, so releasing the pipeline at the
  // end releases them too.
  gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
  ASSERT_TRUE(gst_element_link(source, sink));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  std::string read;
  // A null sample means either end of stream or 10 s without data; the end-of-stream check after
  // the loop tells the two apart.
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
    read.append(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
  }
  EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
  EXPECT_EQ(read.size(), bytes.size());
  // Comparing to a bool keeps a mismatch from printing two binary strings of 300 kB.
  EXPECT_TRUE(read == bytes);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

TEST_F(AssetSrc, RefusesUrisThatNameNoAbsolutePath) {
  // In turn: a path that decodes to a relative one, an encoded NUL byte, a malformed escape, and a
  // host other than localhost with a valid absolute path. The refusal has to come when the element
  // is made, before any state change.
  for (const char* uri : {"asset://localhost/relative%2Ffile.mp4", "asset://localhost/%2Fa%00b", "asset://localhost/%zz",
                          "asset://other/%2Fetc%2Fhosts"}) {
    GError* error = nullptr;
    GstElement* source = gst_element_make_from_uri(GST_URI_SRC, uri, nullptr, &error);
    EXPECT_EQ(source, nullptr) << uri;
    if (source) gst_object_unref(source);
    g_clear_error(&error);
  }
}

TEST_F(AssetSrc, MissingFilesAndFoldersFailWithAnError) {
  // Both URIs are well formed, so the failure appears on the bus when the source starts. A folder
  // can be opened for reading on Linux, so a successful open alone does not prove that a path is
  // playable.
  for (const fs::path& path : {*folder_ / "missing.mp4", *folder_ / "a folder"}) {
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    g_object_set(playbin, "uri", asset_uri(path).c_str(), "video-sink", gst_element_factory_make("fakesink", nullptr),
                 "audio-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    std::string error;
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    EXPECT_EQ(wait_for(playbin, GST_MESSAGE_ASYNC_DONE, &error), GST_MESSAGE_ERROR) << path;
    // The message has to name the plain path, not its escaped form.
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
  }
}

TEST_F(AssetSrc, AFifoFailsAtOnceInsteadOfBlockingThePipeline) {
  const fs::path fifo = *folder_ / "fifo.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would never return
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  g_object_set(playbin, "uri", asset_uri(fifo).c_str(), "video-sink", gst_element_factory_make("fakesink", nullptr),
               "audio-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
  // The source starts in the thread that changes the state: on a thread of its own, so that a
  // blocking open fails the test instead of hanging it.
  std::thread([playbin] { gst_element_set_state(playbin, GST_STATE_PAUSED); }).detach();
  std::string error;
  // ASSERT leaves the test here if the source blocked: the calls below would then wait for the
  // state lock that the other thread still holds.
  ASSERT_EQ(wait_for(playbin, GST_MESSAGE_ASYNC_DONE, &error), GST_MESSAGE_ERROR) << "the source blocked";
  EXPECT_NE(error.find("Cannot open " + fifo.string() + ": No such device (os error 19)"), std::string::npos) << error;
  // Let the state change on the other thread finish before the pipeline goes.
  gst_element_get_state(playbin, nullptr, nullptr, 5 * GST_SECOND);
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
}

}  // namespace
