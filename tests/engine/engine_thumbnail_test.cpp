// The thumbnail family: key frames at any time of every software codec, decoded alone into a
// small picture, on files with and without an index, and through damaged key frames and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "memory_source.h"
#include "test_source.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct PacketNote {
  int calls = 0;
  int size = 0;
  double pts = -1;
};

void note_packet(void* user, int size, double pts, double) {
  auto& note = *static_cast<PacketNote*>(user);
  ++note.calls;
  note.size = size;
  note.pts = pts;
}

// A thumbnail context over a host source, opened; the packet listener installed for its life.
struct Thumbnail {
  explicit Thumbnail(HostSource host, int64_t size) {
    thumb = vexi_thumbnail_create();
    vexi_native_set_thumbnail_source(thumb, &host);
    vexi_native_set_thumbnail_listener(&note_packet, &note);
    const auto bytes = static_cast<uint64_t>(size);
    open_result = vexi_thumbnail_open(thumb, static_cast<uint32_t>(bytes & 0xffffffffu), static_cast<uint32_t>(bytes >> 32));
  }
  ~Thumbnail() {
    vexi_native_set_thumbnail_listener(nullptr, nullptr);
    vexi_thumbnail_destroy(thumb);
  }
  Thumbnail(const Thumbnail&) = delete;
  Thumbnail& operator=(const Thumbnail&) = delete;

  VexiThumbnail* thumb = nullptr;
  int open_result = 0;
  PacketNote note;
};

struct FixtureThumbnail {
  explicit FixtureThumbnail(const std::string& name) : source(fixture_path(name)), thumbnail(source.host(), source.size()) {}
  TestSource source;
  Thumbnail thumbnail;
};

// The frame index drawn by the fixtures (8 bars, bar i white = bit i) in an RGBA picture.
int index_in_rgba(const uint8_t* rgba, int width, int height) {
  const uint8_t* row = rgba + static_cast<ptrdiff_t>(height / 2) * width * 4;
  int index = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const int x = (2 * bit + 1) * width / 16;
    if (row[x * 4 + 1] > 128) index |= 1 << bit;
  }
  return index;
}

// The key frame at or before `seconds` decoded at 64 pixels wide: its frame index, or -1.
int keyframe_index(VexiThumbnail* thumb, double seconds) {
  if (vexi_thumbnail_read_keyframe(thumb, seconds) <= 0) return -1;
  const uint8_t* rgba = vexi_thumbnail_decode_rgba(thumb, 64, 0);
  if (!rgba) return -1;
  EXPECT_EQ(vexi_thumbnail_rgba_width(thumb), 64);
  EXPECT_EQ(vexi_thumbnail_rgba_height(thumb), 16);  // 128 x 32 at the same aspect ratio
  EXPECT_EQ(vexi_thumbnail_rgba_size(thumb), 64 * 16 * 4);
  return index_in_rgba(rgba, 64, 16);
}

class EngineThumbnail : public ::testing::Test {
 protected:
  void SetUp() override { vexi_set_log_level(AV_LOG_QUIET); }
};

// 10 fps, about a key frame each second (the MPEG-4 encoder spaces them 0.9 s apart): the key
// frame at or before t, whose picture is the frame of its time.
TEST_F(EngineThumbnail, EveryCodecGivesTheKeyFrameAtOrBeforeEachTime) {
  for (const char* name : {"thumbs_h264.mp4", "thumbs_hevc.mkv", "thumbs_mpeg4.mp4", "thumbs_av1.mkv"}) {
    SCOPED_TRACE(name);
    FixtureThumbnail f(name);
    VexiThumbnail* thumb = f.thumbnail.thumb;
    ASSERT_GE(f.thumbnail.open_result, 0);
    StreamInfoRecord info{};
    ASSERT_EQ(vexi_thumbnail_get_stream_info(thumb, &info), 0);
    EXPECT_EQ(info.index, f.thumbnail.open_result);
    EXPECT_EQ(info.type, 0);
    EXPECT_EQ(info.width, 128);
    EXPECT_NEAR(vexi_thumbnail_get_duration(thumb), 10.0, 0.2);
    if (info.extradataSize > 0) {
      std::vector<uint8_t> extradata(static_cast<size_t>(info.extradataSize));
      EXPECT_EQ(vexi_thumbnail_get_extradata(thumb, extradata.data(), info.extradataSize), info.extradataSize);
    }
    // Out of order, as a strip fills while the user moves around; beyond the end: the last one.
    for (const double t : {7.9, 0.0, 3.2, 9.95, 5.0, 60.0}) {
      SCOPED_TRACE(t);
      const int index = keyframe_index(thumb, t);
      const double pts = vexi_thumbnail_packet_pts(thumb);
      EXPECT_LE(pts, t + 0.001);
      EXPECT_GT(pts, std::min(t, 9.0) - 1.25);
      EXPECT_EQ(index, static_cast<int>(std::lround(pts * 10)));
      EXPECT_EQ(vexi_thumbnail_packet_is_key(thumb), 1);
      EXPECT_EQ(f.thumbnail.note.size, vexi_thumbnail_packet_size(thumb));
      EXPECT_DOUBLE_EQ(f.thumbnail.note.pts, pts);
    }
  }
}

TEST_F(EngineThumbnail, PlanesAndNextPacketsAndClearing) {
  FixtureThumbnail f("thumbs_h264.mp4");
  VexiThumbnail* thumb = f.thumbnail.thumb;
  ASSERT_GT(vexi_thumbnail_read_keyframe(thumb, 2.0), 0);
  const int format = vexi_thumbnail_decode_planes(thumb);
  EXPECT_EQ(format, 0);  // yuv420p
  EXPECT_EQ(vexi_thumbnail_frame_width(thumb), 128);
  EXPECT_EQ(vexi_thumbnail_frame_height(thumb), 32);
  ASSERT_NE(vexi_thumbnail_frame_plane(thumb, 0), nullptr);
  EXPECT_GE(vexi_thumbnail_frame_linesize(thumb, 0), 128);
  // Bar 0 of frame 20 is black, bar 2 white (luma in plane 0).
  const uint8_t* luma = vexi_thumbnail_frame_plane(thumb, 0) + 16 * vexi_thumbnail_frame_linesize(thumb, 0);
  EXPECT_LT(luma[8], 64);
  EXPECT_GT(luma[40], 192);
  // The packets after the key frame follow in file order, none of them a key frame.
  const int calls = f.thumbnail.note.calls;
  for (int i = 0; i < 5; ++i) {
    ASSERT_GT(vexi_thumbnail_read_next_packet(thumb), 0);
    EXPECT_EQ(vexi_thumbnail_packet_is_key(thumb), 0);
  }
  EXPECT_EQ(f.thumbnail.note.calls, calls + 5);
  vexi_thumbnail_clear_buffer(thumb);
  EXPECT_EQ(vexi_thumbnail_packet_size(thumb), 0);
  EXPECT_EQ(vexi_thumbnail_packet_data(thumb), nullptr);
  EXPECT_EQ(vexi_thumbnail_decode_rgba(thumb, 64, 0), nullptr);  // nothing held
  EXPECT_EQ(vexi_thumbnail_rgba_size(thumb), 0);
  EXPECT_EQ(keyframe_index(thumb, 4.0), 40);  // usable again after clearing
}

TEST_F(EngineThumbnail, AFileWithoutAnIndexStillGivesItsKeyFrames) {
  FixtureThumbnail f("thumbs_pipe.mkv");
  VexiThumbnail* thumb = f.thumbnail.thumb;
  ASSERT_GE(f.thumbnail.open_result, 0);
  EXPECT_EQ(vexi_thumbnail_get_duration(thumb), 0);  // written to a pipe: no duration, no cues
  for (const double t : {6.5, 2.0, 8.1}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(keyframe_index(thumb, t), static_cast<int>(std::floor(t)) * 10);
  }
}

TEST_F(EngineThumbnail, ADamagedKeyFrameNeitherCrashesNorSpoilsTheNext) {
  std::ifstream in(fixture_path("thumbs_h264.mp4"), std::ios::binary);
  MemorySource memory{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
  HostSource host;
  host.read = &MemorySource::read;
  host.user = &memory;
  // Find the key frame at 5 s in the file and overwrite all but its first bytes.
  {
    Thumbnail probe(host, static_cast<int64_t>(memory.bytes.size()));
    const int size = vexi_thumbnail_read_keyframe(probe.thumb, 5.0);
    ASSERT_GT(size, 32);
    const uint8_t* packet = vexi_thumbnail_packet_data(probe.thumb);
    const auto at = std::search(memory.bytes.begin(), memory.bytes.end(), packet, packet + size);
    ASSERT_NE(at, memory.bytes.end());
    std::fill(at + 12, at + size, uint8_t{0xA5});
  }
  Thumbnail damaged(host, static_cast<int64_t>(memory.bytes.size()));
  ASSERT_GE(damaged.open_result, 0);
  EXPECT_GT(vexi_thumbnail_read_keyframe(damaged.thumb, 5.0), 0);
  // The decoder may conceal or refuse; either way the answer is one of its two shapes.
  const uint8_t* rgba = vexi_thumbnail_decode_rgba(damaged.thumb, 64, 0);
  EXPECT_EQ(vexi_thumbnail_rgba_size(damaged.thumb), rgba ? 64 * 16 * 4 : 0);
  EXPECT_EQ(keyframe_index(damaged.thumb, 7.0), 70);
  EXPECT_EQ(keyframe_index(damaged.thumb, 5.5), keyframe_index(damaged.thumb, 5.5));  // repeatable, no state left
}

// Where the index puts a key frame (read ahead of the engine's own read): the bytes there are the
// packet the read then gives (once a read has shown how far presentation times lead the index's
// decoding times).
TEST_F(EngineThumbnail, TheIndexTellsWhereAKeyFrameLies) {
  std::ifstream in(fixture_path("thumbs_h264.mp4"), std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  FixtureThumbnail f("thumbs_h264.mp4");
  VexiThumbnail* thumb = f.thumbnail.thumb;
  for (const double t : {0.0, 7.9, 3.2, -1.0, 60.0, 5.05}) {
    SCOPED_TRACE(t);
    double span[2] = {-1, -1};
    ASSERT_EQ(vexi_thumbnail_keyframe_span(thumb, t, span), 0);
    const int size = vexi_thumbnail_read_keyframe(thumb, t);
    ASSERT_EQ(span[1], size);
    ASSERT_LE(span[0] + span[1], static_cast<double>(file.size()));
    const uint8_t* packet = vexi_thumbnail_packet_data(thumb);
    EXPECT_TRUE(std::equal(packet, packet + size, file.begin() + static_cast<ptrdiff_t>(span[0])));
  }
  double span[2] = {-1, -1};
  EXPECT_EQ(vexi_thumbnail_keyframe_span(thumb, std::nan(""), span), -1);
  EXPECT_EQ(vexi_thumbnail_keyframe_span(thumb, 1.0, nullptr), -1);
  EXPECT_EQ(vexi_thumbnail_keyframe_span(nullptr, 1.0, span), -1);
  VexiThumbnail* unopened = vexi_thumbnail_create();
  EXPECT_EQ(vexi_thumbnail_keyframe_span(unopened, 1.0, span), -1);
  vexi_thumbnail_destroy(unopened);
}

TEST_F(EngineThumbnail, BadInputIsRefused) {
  EXPECT_EQ(vexi_thumbnail_open(nullptr, 0, 0), -1);
  EXPECT_EQ(vexi_thumbnail_read_keyframe(nullptr, 1.0), -1);
  EXPECT_EQ(vexi_thumbnail_decode_rgba(nullptr, 64, 0), nullptr);
  EXPECT_EQ(vexi_thumbnail_decode_planes(nullptr), -1);
  vexi_thumbnail_clear_buffer(nullptr);
  vexi_thumbnail_destroy(nullptr);

  VexiThumbnail* unopened = vexi_thumbnail_create();
  EXPECT_EQ(vexi_thumbnail_read_keyframe(unopened, 1.0), -1);
  EXPECT_EQ(vexi_thumbnail_read_next_packet(unopened), -1);
  StreamInfoRecord info{};
  EXPECT_EQ(vexi_thumbnail_get_stream_info(unopened, &info), -1);
  vexi_thumbnail_destroy(unopened);

  // Sound only, and sound with a cover picture: no moving video to preview.
  for (const char* name : {"ac3_51.mkv", "cover.mp3"}) {
    SCOPED_TRACE(name);
    FixtureThumbnail f(name);
    EXPECT_EQ(f.thumbnail.open_result, kVexiNoVideoStream);
    EXPECT_EQ(vexi_thumbnail_read_keyframe(f.thumbnail.thumb, 0.0), -1);
  }

  // A failed source read is -1, and the next read asks the source again (a file larger than
  // the I/O buffer, so the seek must read).
  FixtureThumbnail f("h264.ts");
  ASSERT_GE(f.thumbnail.open_result, 0);
  EXPECT_EQ(vexi_thumbnail_read_keyframe(f.thumbnail.thumb, std::nan("")), -1);
  f.source.fail_when = [](const ReadCall&) { return true; };
  EXPECT_EQ(vexi_thumbnail_read_keyframe(f.thumbnail.thumb, 20.0), -1);
  f.source.fail_when = nullptr;
  ASSERT_GT(vexi_thumbnail_read_keyframe(f.thumbnail.thumb, 20.0), 0);
  EXPECT_NEAR(vexi_thumbnail_packet_pts(f.thumbnail.thumb), 20.0, 1.01);
  EXPECT_NE(vexi_thumbnail_decode_rgba(f.thumbnail.thumb, 80, 0), nullptr);
  EXPECT_EQ(vexi_thumbnail_rgba_height(f.thumbnail.thumb), 60);
}

}  // namespace
