// Opening media: stream descriptions, container information and the quick probe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "error_codes.h"
#include "test_source.h"
#include "text_copy.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

// Opens fixture files through OpenedMedia and compares what the engine reports with known
// properties of each file. A successful open returns the number of streams, and the stream,
// metadata and chapter queries after it depend on that. Tests of the probe pass false to
// OpenedMedia, so that limits or failures can be set on the context or source before open() runs.
// They then read the source's log of calls to tell one probe from two. Error codes and text
// copying are checked directly, without a file.
class EngineOpen : public ::testing::Test {
 protected:
  // Runs before each test; several of them open broken input on purpose, which FFmpeg would
  // otherwise log.
  void SetUp() override { vexi_set_log_level(AV_LOG_QUIET); }
};

// Returns a std::string so that callers compare text and not pointers. The longest name expected
// here, the mov list with 23 characters, fits well into 64 bytes.
std::string format_name(VexiContext* ctx) {
  char buffer[64];
  vexi_get_format_name(ctx, buffer, sizeof(buffer));
  return buffer;
}

// What opening one fixture must yield. format is the demuxer's full name, which for some is a
// comma-separated list, and first_codec belongs to stream 0.
struct FixtureCase {
  const char* file;
  const char* format;
  int streams;
  const char* first_codec;
};

TEST_F(EngineOpen, DescribesEveryFixture) {
  const FixtureCase cases[] = {
      {"h264_aac.mkv", "matroska,webm", 2, "h264"},
      {"h264_aac.mp4", "mov,mp4,m4a,3gp,3g2,mj2", 2, "h264"},
      {"vp9_opus.webm", "matroska,webm", 2, "vp9"},
      {"av1.mkv", "matroska,webm", 1, "av1"},
      {"hevc_opengop.mkv", "matroska,webm", 1, "hevc"},
      {"h264.ts", "mpegts", 2, "h264"},
      {"pipe.mkv", "matroska,webm", 2, "h264"},
      {"ac3_51.mkv", "matroska,webm", 1, "ac3"},
      {"rotated.mov", "mov,mp4,m4a,3gp,3g2,mj2", 1, "h264"},
      {"mkvmerge.mkv", "matroska,webm", 2, "h264"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    OpenedMedia media(c.file);
    // The loop below indexes streams up to c.streams, so a different count has to end the test
    // here.
    ASSERT_EQ(media.open_result, c.streams);
    EXPECT_EQ(format_name(media.ctx), c.format);
    const StreamInfoRecord first = media.info(0);
    EXPECT_STREQ(first.codecName, c.first_codec);
    EXPECT_EQ(first.index, 0);
    for (int i = 0; i < c.streams; ++i) {
      const StreamInfoRecord s = media.info(i);
      // Type 0 is video and type 1 audio. The checks are general ones that hold for each fixture;
      // exact values follow in the tests of single files.
      if (s.type == 0) {
        EXPECT_GT(s.width, 0);
        EXPECT_GT(s.height, 0);
        EXPECT_GT(s.frameRate, 0);
        EXPECT_STRNE(s.pixelFormat, "");
      } else if (s.type == 1) {
        EXPECT_GT(s.channels, 0);
        EXPECT_EQ(s.sampleRate, 48000);
        // Fields that do not apply to a stream's type are zero and not left over from another
        // stream.
        EXPECT_EQ(s.width, 0);
      }
    }
  }
}

// Pins the exact record of one known file, both streams, including the fields that must be empty
// or zero.
TEST_F(EngineOpen, StreamRecordOfMatroska) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  const StreamInfoRecord video = media.info(0);
  EXPECT_EQ(video.type, 0);
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 240);
  EXPECT_DOUBLE_EQ(video.frameRate, 25.0);
  EXPECT_STREQ(video.pixelFormat, "yuv420p");
  EXPECT_GT(video.extradataSize, 7);
  EXPECT_EQ(video.profile, 100);  // High
  EXPECT_EQ(video.rotation, 0);
  EXPECT_EQ(video.isAttachedPic, 0);
  EXPECT_NEAR(video.duration, 4.0, 0.1);

  const StreamInfoRecord audio = media.info(1);
  EXPECT_EQ(audio.type, 1);
  EXPECT_STREQ(audio.codecName, "aac");
  EXPECT_EQ(audio.channels, 1);
  EXPECT_STREQ(audio.label, "Main Audio");
  EXPECT_STREQ(audio.language, "ind");
  EXPECT_STREQ(audio.pixelFormat, "");

  std::vector<uint8_t> extradata(static_cast<size_t>(video.extradataSize));
  // With a buffer of the full size the return value equals the size from the record, so callers
  // can allocate from extradataSize.
  EXPECT_EQ(vexi_get_extradata(media.ctx, 0, extradata.data(), video.extradataSize), video.extradataSize);
  EXPECT_EQ(extradata[0], 1);  // avcC version
  uint8_t small[4];
  // A buffer that is too small gets the leading bytes, and the return value tells how many were
  // copied, not how many exist.
  EXPECT_EQ(vexi_get_extradata(media.ctx, 0, small, 4), 4);
}

// This file gives its streams no title, so the label comes from the handler names that FFmpeg's
// MP4 muxer writes by default. The Matroska fixture, whose audio has a title, shows that title
// instead.
TEST_F(EngineOpen, LabelFallsBackToHandlerName) {
  OpenedMedia media("h264_aac.mp4");
  ASSERT_EQ(media.open_result, 2);
  EXPECT_STREQ(media.info(0).label, "VideoHandler");
  EXPECT_STREQ(media.info(1).label, "SoundHandler");
}

// Both signs are covered: θ = 90 gives 360 - 90 = 270 and θ = -90 gives 90. A file without a
// matrix answers 0.
TEST_F(EngineOpen, RotationFromDisplayMatrix) {
  // Matrix angle θ counter-clockwise: 360 - θ when θ > 0, else -θ.
  const std::pair<const char*, int> cases[] = {{"rotated.mov", 270}, {"rotated_cw.mov", 90}, {"h264_aac.mp4", 0}};
  for (const auto& [file, rotation] : cases) {
    SCOPED_TRACE(file);
    OpenedMedia media(file);
    ASSERT_GT(media.open_result, 0);
    EXPECT_EQ(media.info(0).rotation, rotation);
  }
}

// FFmpeg numbers the equirectangular projection 0, so without the added 1 it could not be told
// from a flat video.
TEST_F(EngineOpen, ProjectionOfSphericalVideo) {
  // 0 none, else FFmpeg's projection + 1; the 180° tile is reported as the half equirectangular 4.
  const std::pair<const char*, int> cases[] = {{"spherical.mkv", 1}, {"half_spherical.mkv", 4}, {"h264_aac.mkv", 0}};
  for (const auto& [file, projection] : cases) {
    SCOPED_TRACE(file);
    OpenedMedia media(file);
    ASSERT_GT(media.open_result, 0);
    EXPECT_EQ(media.info(0).projection, projection);
  }
}

TEST_F(EngineOpen, ContainerMetadataAndChapters) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  char text[256];
  // The return value is the text length without the terminator: "Fixture Title" has 13 characters.
  EXPECT_EQ(vexi_get_metadata_title(media.ctx, text, sizeof(text)), 13);
  EXPECT_STREQ(text, "Fixture Title");
  EXPECT_GT(vexi_get_metadata_tag(media.ctx, "artist", text, sizeof(text)), 0);
  EXPECT_STREQ(text, "Fixture Artist");
  // A tag that is absent answers 0 and also empties the buffer, which still held the artist from
  // the call before.
  EXPECT_EQ(vexi_get_metadata_tag(media.ctx, "genre", text, sizeof(text)), 0);
  EXPECT_STREQ(text, "");
  char cut[6];
  // Six bytes leave room for five characters and the terminator, and the return value is the
  // shortened length.
  EXPECT_EQ(vexi_get_metadata_title(media.ctx, cut, sizeof(cut)), 5);
  EXPECT_STREQ(cut, "Fixtu");

  ASSERT_EQ(vexi_get_chapter_count(media.ctx), 2);
  EXPECT_DOUBLE_EQ(vexi_get_chapter_start(media.ctx, 0), 0.0);
  EXPECT_DOUBLE_EQ(vexi_get_chapter_end(media.ctx, 0), 2.0);
  EXPECT_DOUBLE_EQ(vexi_get_chapter_start(media.ctx, 1), 2.0);
  EXPECT_GT(vexi_get_chapter_title(media.ctx, 0, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "Opening");
  // The second chapter has no title; that is an empty text, not an error.
  EXPECT_EQ(vexi_get_chapter_title(media.ctx, 1, text, sizeof(text)), 0);
  // Index 2 is one past the last chapter. The answer is -1 because 0.0 is a valid start, as
  // chapter 0 shows.
  EXPECT_DOUBLE_EQ(vexi_get_chapter_start(media.ctx, 2), -1.0);

  EXPECT_NEAR(vexi_get_duration(media.ctx), 4.0, 0.1);
  EXPECT_DOUBLE_EQ(vexi_get_start_time(media.ctx), 0.0);
}

// Null contexts, null outputs and bad indexes must return without a crash: -1 where an error can
// be told, 0 for counts, durations and text lengths.
TEST_F(EngineOpen, BadArgumentsGetNeutralAnswers) {
  StreamInfoRecord record{};
  EXPECT_EQ(vexi_open(nullptr), -1);
  EXPECT_EQ(vexi_get_stream_info(nullptr, 0, &record), -1);
  EXPECT_EQ(vexi_get_stream_count(nullptr), 0);
  EXPECT_DOUBLE_EQ(vexi_get_duration(nullptr), 0.0);
  OpenedMedia media("h264_aac.mkv");
  // The file has streams 0 and 1, so this is the first index past the end; the next line tests the
  // other side.
  EXPECT_EQ(vexi_get_stream_info(media.ctx, 2, &record), -1);
  EXPECT_EQ(vexi_get_stream_info(media.ctx, -1, &record), -1);
  EXPECT_EQ(vexi_get_stream_info(media.ctx, 0, nullptr), -1);
  EXPECT_EQ(vexi_get_extradata(media.ctx, 5, nullptr, 0), -1);
  EXPECT_EQ(vexi_get_format_name(media.ctx, nullptr, 10), 0);
}

// The quick probe reads about 1 MiB once; a stream it cannot describe makes it retry from the start.
TEST_F(EngineOpen, QuickProbeStandsWhenStreamsAreDescribed) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  // Each probe starts reading at offset 0, so the number of reads there is the number of attempts.
  EXPECT_EQ(media.source->reads_at(0), 1);
  EXPECT_LE(media.source->bytes_read(), 2 * 1048576);
}

// The sound starts too late for the quick probe, so the first attempt finds a stream it cannot
// describe. The second read at offset 0 is the retry, and the sample rate shows that it succeeded.
TEST_F(EngineOpen, QuickProbeRetriesForLateAudio) {
  OpenedMedia media("late_audio.ts");
  ASSERT_EQ(media.open_result, 2);
  EXPECT_EQ(media.source->reads_at(0), 2);
  const int audio = media.first_stream_of_type(1);
  ASSERT_GE(audio, 0);
  EXPECT_EQ(media.info(audio).sampleRate, 48000);
}

// Same file as in the retry test, but with limits set by the caller before the open. Those replace
// the quick probe, and they suffice to describe both streams in one pass.
TEST_F(EngineOpen, ProbeLimitsMeanOneAttempt) {
  OpenedMedia media("late_audio.ts", false);
  ASSERT_EQ(vexi_set_probe_limits(media.ctx, 4 * 1048576, 5000), 0);
  ASSERT_EQ(media.open(), 2);
  EXPECT_EQ(media.source->reads_at(0), 1);
}

// A failed read must not be taken for a stream that needs a longer probe: the open answers -5
// after a single read, and the context holds no streams.
TEST_F(EngineOpen, FailedSourceReadFailsTheOpenWithoutRetry) {
  OpenedMedia media("h264_aac.mkv", false);
  media.source->fail_when = [](const ReadCall&) { return true; };
  EXPECT_EQ(media.open(), -5);
  EXPECT_EQ(media.source->reads.size(), 1u);
  EXPECT_EQ(vexi_get_stream_count(media.ctx), 0);
}

// A source that claims one byte more than the buffer holds cannot be believed about any of them,
// so the whole read counts as failed.
TEST_F(EngineOpen, SourceAnsweringMoreThanAskedIsAFailedRead) {
  OpenedMedia media("h264_aac.mkv", false);
  media.source->answer_override = [](const ReadCall& call, int) { return call.size + 1; };
  EXPECT_EQ(media.open(), -5);
}

// Noise comes from a fixed linear congruential generator, so the file is the same on each run and
// cannot match a demuxer by chance on just some of them.
TEST_F(EngineOpen, UnknownBytesAreInvalidData) {
  const std::string path = ::testing::TempDir() + "/engine_noise.bin";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    uint32_t state = 12345;
    for (int i = 0; i < 65536; ++i) {
      state = state * 1664525u + 1013904223u;
      // Takes the top byte of the state, since the low bits of such a generator repeat after short
      // periods.
      std::fputc(static_cast<int>(state >> 24), f);
    }
    // Closed before the source opens the file, so that buffered bytes are on disk.
    std::fclose(f);
  }
  // Declared before the context is made and destroyed after vexi_destroy, so the callbacks in host
  // stay valid for the context's whole life.
  TestSource source(path);
  VexiContext* ctx = vexi_create();
  const HostSource host = source.host();
  vexi_native_set_source(ctx, &host);
  vexi_set_file_size(ctx, static_cast<uint32_t>(source.size()), 0);
  EXPECT_EQ(vexi_open(ctx), AVERROR_INVALIDDATA);
  vexi_destroy(ctx);
  std::remove(path.c_str());
}

// Plain errno values become fixed numbers for the host. EAGAIN needs its own constant because its
// value differs by platform (11 on Linux, 35 on macOS). FFmpeg's tagged codes and results that are
// not negative pass unchanged.
TEST_F(EngineOpen, ErrorCodesAreNormalised) {
  EXPECT_EQ(normalize_error(AVERROR(EAGAIN)), kVexiTryAgain);
  EXPECT_EQ(normalize_error(AVERROR(ENOENT)), -2);
  EXPECT_EQ(normalize_error(AVERROR(EIO)), -5);
  EXPECT_EQ(normalize_error(AVERROR(ENOMEM)), -12);
  EXPECT_EQ(normalize_error(AVERROR(EACCES)), -13);
  EXPECT_EQ(normalize_error(AVERROR_EOF), AVERROR_EOF);
  EXPECT_EQ(normalize_error(AVERROR_INVALIDDATA), AVERROR_INVALIDDATA);
  EXPECT_EQ(normalize_error(3), 3);
  EXPECT_EQ(normalize_error(-1), -1) << "FFmpeg's bare -1 passes as it is";
}

// The size includes the terminator, so "abc" in 3 bytes becomes "ab". A UTF-8 character is copied
// whole or not at all: two € signs need 6 bytes, a size of 6 leaves 5, and just the first 3 bytes
// are copied.
TEST(TextCopy, CutsAtACharacterBoundary) {
  struct Case {
    const char* text;
    int size;
    const char* copied;
  };
  const Case cases[] = {
      {"abc", 8, "abc"},
      {"abc", 3, "ab"},
      {"a\xC3\xA9", 3, "a"},             // é (2 bytes) does not fit behind "a"
      {"a\xC3\xA9", 4, "a\xC3\xA9"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"},  // the second € would be cut
      {"\xF0\x9F\x8E\xAC!", 4, ""},      // a 4-byte character in a 3-byte room
      {"\xF0\x9F\x8E\xAC!", 5, "\xF0\x9F\x8E\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[16];
    const int length = copy_text(c.text, buffer, c.size);
    EXPECT_STREQ(buffer, c.copied);
    // The length counts bytes and not characters: é adds 2.
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.copied)));
  }
}

// A second open on the same context must drop the first input: the count stays at 2 and does not
// grow to 4.
TEST_F(EngineOpen, ReopenReplacesTheInput) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  EXPECT_EQ(media.open(), 2);
  EXPECT_EQ(vexi_get_stream_count(media.ctx), 2);
}

}  // namespace
