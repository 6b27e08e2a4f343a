// Seeking with the index repairs, and the duration scan.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_source.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Seeks inside opened fixtures and checks where reading resumes, by the time and key flag of the
// next packet. The source behind each context logs its probe mode changes in probe_modes, and the
// tests count a logged 1 as one index repair. That log grows for the life of the source, so each
// test opens its own media to count from zero. The duration scans move the same read position, so
// two of their tests read packets afterwards to show that playback can still start from the
// beginning.
class EngineSeek : public ::testing::Test {
 protected:
  void SetUp() override { vexi_set_log_level(AV_LOG_QUIET); }
};

// The first video packet after a seek.
PacketInfoRecord first_video_packet(VexiContext* ctx, int video) {
  // Packets of other streams are read and dropped on the way. If the reads end without a video
  // packet, the test is marked failed but goes on, with the last record read as the answer.
  std::vector<uint8_t> buffer(1 << 20);
  PacketInfoRecord info{};
  while (vexi_read_frame(ctx, &info, buffer.data(), 1 << 20) > 0) {
    if (info.streamIndex == video) return info;
  }
  ADD_FAILURE() << "no video packet after the seek";
  return info;
}

// Only the raises (1) are counted, not the return to 0, so one repair counts once.
int probe_raises(const TestSource& source) {
  return static_cast<int>(std::count(source.probe_modes.begin(), source.probe_modes.end(), 1));
}

TEST_F(EngineSeek, MatroskaWithoutCuesIsRepairedOnce) {
  OpenedMedia media("pipe.mkv");
  ASSERT_EQ(media.open_result, 2);
  const int video = media.first_stream_of_type(0);
  ASSERT_GE(vexi_seek_to(media.ctx, 100.0, -1, 1), 0);
  EXPECT_EQ(probe_raises(*media.source), 1);
  EXPECT_EQ(media.source->probe_modes.back(), 0);  // lowered again
  const PacketInfoRecord landed = first_video_packet(media.ctx, video);
  EXPECT_TRUE(landed.keyframe);
  EXPECT_LE(landed.pts, 100.0);
  // With the check above, this allows a landing up to 6 s before the target.
  EXPECT_GE(landed.pts, 94.0);

  ASSERT_GE(vexi_seek_to(media.ctx, 102.0, -1, 1), 0);
  // The count covers both seeks, so a total still at 1 means that the second one added none.
  EXPECT_EQ(probe_raises(*media.source), 1) << "a second seek near the first needs no repair";
  const PacketInfoRecord again = first_video_packet(media.ctx, video);
  EXPECT_LE(again.pts, 102.0);
  EXPECT_GE(again.pts, 96.0);
}

TEST_F(EngineSeek, TransportStreamLandsOnKeyFrameNearTarget) {
  OpenedMedia media("h264.ts");
  ASSERT_EQ(media.open_result, 2);
  const int video = media.first_stream_of_type(0);
  // The target is counted from the stream's own start time, because transport stream times need
  // not begin at 0.
  const double start = vexi_get_start_time(media.ctx);
  ASSERT_GE(vexi_seek_to(media.ctx, start + 20.0, -1, 1), 0);
  EXPECT_EQ(probe_raises(*media.source), 1);
  const PacketInfoRecord landed = first_video_packet(media.ctx, video);
  EXPECT_TRUE(landed.keyframe);
  EXPECT_LE(landed.pts, start + 20.0 + 0.05);
  EXPECT_GE(landed.pts, start + 15.0);
}

TEST_F(EngineSeek, IndexedMatroskaNeedsNoRepair) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  ASSERT_GE(vexi_seek_to(media.ctx, 2.5, -1, 1), 0);
  EXPECT_EQ(probe_raises(*media.source), 0);
  const PacketInfoRecord landed = first_video_packet(media.ctx, 0);
  EXPECT_TRUE(landed.keyframe);
  EXPECT_NEAR(landed.pts, 2.0, 0.05);  // the key frame of second 2 (times shifted by the AAC delay)
}

TEST_F(EngineSeek, AudioOnlySeekUsesThePlainSeek) {
  OpenedMedia media("ac3_51.mkv");
  ASSERT_EQ(media.open_result, 1);
  ASSERT_GE(vexi_seek_to(media.ctx, 1.0, -1, 1), 0);
  std::vector<uint8_t> buffer(1 << 16);
  PacketInfoRecord info{};
  ASSERT_GT(vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 16), 0);
  // There is no video stream to look for here, so the first packet of any kind is checked.
  EXPECT_NEAR(info.pts, 1.0, 0.1);
}

TEST_F(EngineSeek, FailedSeekAnswersFfmpegsPlainFailure) {
  OpenedMedia media("raw.h264");
  ASSERT_EQ(media.open_result, 1);
  EXPECT_EQ(vexi_seek_to(media.ctx, 1000.0, -1, 1), -1);
}

TEST_F(EngineSeek, BadSeekArguments) {
  OpenedMedia media("h264_aac.mkv");
  EXPECT_EQ(vexi_seek_to(nullptr, 1.0, -1, 1), -1);
  // NaN compares false with every number, so an ordinary range check could let it through.
  EXPECT_EQ(vexi_seek_to(media.ctx, std::numeric_limits<double>::quiet_NaN(), -1, 1), -1);
}

TEST_F(EngineSeek, DurationScanReachesTheEndOfASmallFile) {
  OpenedMedia media("pipe.mkv");
  ASSERT_EQ(media.open_result, 2);
  // The file gives no duration of its own, so the 120 s below can only come from the scan.
  EXPECT_DOUBLE_EQ(vexi_get_duration(media.ctx), 0.0);
  const double scanned = vexi_scan_duration(media.ctx, 10000);
  EXPECT_NEAR(scanned, 120.0, 0.2);
  // Reading starts again at the beginning.
  std::vector<uint8_t> buffer(1 << 20);
  PacketInfoRecord info{};
  ASSERT_GT(vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 20), 0);
  EXPECT_LT(info.pts, 0.2);
}

TEST_F(EngineSeek, DurationScanOutOfBudgetFindsNothing) {
  OpenedMedia media("pipe.mkv");
  ASSERT_EQ(media.open_result, 2);
  // An unfinished scan answers -1, which a caller can tell from the 0 that vexi_get_duration gives
  // above.
  EXPECT_DOUBLE_EQ(vexi_scan_duration(media.ctx, 0), -1.0);
}

TEST_F(EngineSeek, MatroskaFirstSeekLandsOnAKeyFrame) {
  // Key frames each 10 s, Clusters each 2 s: with cues FFmpeg's own index is used (no repair);
  // without, the repair adds key entries only for Clusters that start with a key block.
  struct Case {
    const char* file;
    int repairs;
  };
  for (const Case c : {Case{"sparse_keys.mkv", 0}, Case{"sparse_keys_pipe.mkv", 1}}) {
    SCOPED_TRACE(c.file);
    OpenedMedia media(c.file);
    ASSERT_EQ(media.open_result, 2);
    const int video = media.first_stream_of_type(0);
    ASSERT_GE(vexi_seek_to(media.ctx, 45.0, -1, 1), 0);
    EXPECT_EQ(probe_raises(*media.source), c.repairs);
    const PacketInfoRecord landed = first_video_packet(media.ctx, video);
    EXPECT_TRUE(landed.keyframe);
    // Clusters also start at 42 and 44 s, nearer to the target of 45, but without a key frame. The
    // narrow tolerance rejects a landing on those.
    EXPECT_NEAR(landed.pts, 40.0, 0.05);
  }
}

TEST_F(EngineSeek, CoverArtIsNeverTheSeekReference) {
  OpenedMedia media("cover.mp3");
  ASSERT_EQ(media.open_result, 2);
  // Opening has already read from the source, so only the bytes read after this point count.
  const int64_t before = media.source->bytes_read();
  ASSERT_GE(vexi_seek_to(media.ctx, 30.0, -1, 1), 0);
  std::vector<uint8_t> buffer(1 << 16);
  PacketInfoRecord info{};
  ASSERT_GT(vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 16), 0);
  EXPECT_NEAR(info.pts, 30.0, 1.0);
  // Staying under a quarter of the file shows that the seek jumps to its place and does not read
  // its way there.
  EXPECT_LT(media.source->bytes_read() - before, media.source->size() / 4);
}

TEST_F(EngineSeek, DurationScanOfARawStreamLeavesItReadable) {
  OpenedMedia media("raw.h264");
  ASSERT_EQ(media.open_result, 1);
  std::vector<uint8_t> buffer(1 << 20);
  PacketInfoRecord first{};
  {
    // A second, unscanned context gives the first packet to compare with.
    OpenedMedia fresh("raw.h264");
    ASSERT_GT(vexi_read_frame(fresh.ctx, &first, buffer.data(), 1 << 20), 0);
  }
  vexi_scan_duration(media.ctx, 10000);  // raw H.264 has no times: what it finds does not matter here
  PacketInfoRecord info{};
  ASSERT_GT(vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 20), 0);
  EXPECT_EQ(info.size, first.size);
  EXPECT_EQ(info.keyframe, 1);
  // One packet was already read above, so 99 must remain of the 100.
  EXPECT_EQ(read_all_packets(media.ctx).size() + 1, 100u);
}

}  // namespace
