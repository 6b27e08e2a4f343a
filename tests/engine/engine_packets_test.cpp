// Reading packets: flags from the NAL units, times, the AV1 delimiter, sizes and failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_source.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Reads fixtures packet by packet and checks the record that comes with each one. A positive
// result is the packet size, 0 is the end of the file and a negative value an error; the reading
// loops here rely on that split. Most tests collect the whole file with read_all_packets and then
// count or compare. The failure tests instead install fail_when on the source after the open, so
// that probing succeeds and just later reads fail.
class EnginePackets : public ::testing::Test {
 protected:
  void SetUp() override { vexi_set_log_level(AV_LOG_QUIET); }
};

TEST_F(EnginePackets, H264FlagsAndTimes) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  const auto packets = read_all_packets(media.ctx);
  int video = 0, keys = 0, disposable = 0, audio = 0;
  double last_audio_pts = -1;
  for (const auto& p : packets) {
    EXPECT_EQ(p.info.size, static_cast<int>(p.data.size()));
    if (p.info.streamIndex == 0) {
      ++video;
      if (p.info.keyframe) {
        ++keys;
        // Holds for this closed-GOP file, where every key picture is an IDR; the HEVC test covers
        // key pictures that are not.
        EXPECT_EQ(p.info.isIdr, 1);
        EXPECT_EQ(p.info.disposable, 0);
      } else {
        EXPECT_EQ(p.info.isIdr, 0);
      }
      EXPECT_EQ(p.info.isRasl, 0);
      disposable += p.info.disposable;
      EXPECT_NEAR(p.info.duration, 0.04, 1e-6);
    } else {
      ++audio;
      // Audio has no reordering, so its times must rise strictly and pts must equal dts. Video pts
      // may step back because of B pictures and is not checked this way.
      EXPECT_GT(p.info.pts, last_audio_pts);
      last_audio_pts = p.info.pts;
      EXPECT_DOUBLE_EQ(p.info.pts, p.info.dts);
    }
  }
  EXPECT_EQ(video, 100);
  EXPECT_EQ(keys, 4);  // one each second (-g 25)
  EXPECT_GT(disposable, 0);  // non-reference B pictures
  // An AAC frame has 1024 samples, which at 48 kHz makes about 187 frames in 4 seconds; the bound
  // leaves room for encoder padding.
  EXPECT_GT(audio, 150);
  // Searches for the first video packet, as the file may begin with audio.
  const auto first_video = std::find_if(packets.begin(), packets.end(), [](const ReadPacket& p) { return p.info.streamIndex == 0; });
  ASSERT_NE(first_video, packets.end());
  EXPECT_TRUE(first_video->info.keyframe);
  EXPECT_TRUE(first_video->info.isIdr);
  EXPECT_LT(first_video->info.pts, 0.05);  // the muxer shifts all times by the AAC priming delay
}

// RASL pictures follow their CRA in decoding order but refer to pictures before it, so a player
// that seeks to the CRA has to drop them. This needs a CRA to be marked as a key that is not an
// IDR.
TEST_F(EnginePackets, HevcOpenGopMarksCraAndRasl) {
  OpenedMedia media("hevc_opengop.mkv");
  ASSERT_EQ(media.open_result, 1);
  const auto packets = read_all_packets(media.ctx);
  ASSERT_FALSE(packets.empty());
  int cra_keys = 0, rasl = 0;
  // Changes at key packets alone, so it holds for all pictures up to the next key. An IDR clears
  // it, and a RASL picture after that fails the test.
  bool after_cra = false;
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& p = packets[i].info;
    if (p.keyframe) {
      EXPECT_EQ(p.isRasl, 0);
      EXPECT_EQ(p.disposable, 0);
      if (i == 0) EXPECT_EQ(p.isIdr, 1);
      if (!p.isIdr) ++cra_keys;
      after_cra = !p.isIdr;
    } else if (p.isRasl) {
      EXPECT_TRUE(after_cra) << "RASL picture at packet " << i << " without a preceding CRA";
      ++rasl;
    }
  }
  // Without these minimums the test would also pass on a file that has neither kind of picture.
  EXPECT_GE(cra_keys, 1);
  EXPECT_GE(rasl, 1);
}

// 12 00 is a temporal delimiter: OBU type 2 with a size field of 0. Matroska leaves it out of its
// blocks, so the engine puts it in front.
TEST_F(EnginePackets, Av1PacketsStartWithTemporalDelimiter) {
  OpenedMedia media("av1.mkv");
  ASSERT_EQ(media.open_result, 1);
  const auto packets = read_all_packets(media.ctx);
  ASSERT_EQ(packets.size(), 10u);
  for (const auto& p : packets) {
    ASSERT_GE(p.data.size(), 3u);
    EXPECT_EQ(p.data[0], 0x12);
    EXPECT_EQ(p.data[1], 0x00);
    // (0x12 >> 3) & 0xf is 2, so a third byte of that type would be a second delimiter.
    EXPECT_NE((p.data[2] >> 3) & 0xf, 2) << "delimiter added twice";
    EXPECT_EQ(p.info.isIdr, p.info.keyframe);
  }
}

TEST_F(EnginePackets, Av1DelimiterOnlyWhenItFits) {
  OpenedMedia media("av1.mkv");
  ASSERT_EQ(media.open_result, 1);
  // Find the first packet's demuxed size, then read it again into a buffer of exactly that size.
  std::vector<uint8_t> buffer(1 << 20);
  PacketInfoRecord info{};
  const int with_delimiter = vexi_read_frame(media.ctx, &info, buffer.data(), static_cast<int>(buffer.size()));
  ASSERT_GT(with_delimiter, 2);
  // Rewinds, so that the next read delivers the same first packet again.
  ASSERT_GE(vexi_seek_to(media.ctx, 0, -1, 1), 0);
  const int exact = with_delimiter - 2;
  // The packet fits exactly and leaves no room for the two extra bytes. It is then delivered
  // without the delimiter and not refused: a packet of 100 bytes with it comes back as 98.
  EXPECT_EQ(vexi_read_frame(media.ctx, &info, buffer.data(), exact), exact);
  EXPECT_EQ(info.size, exact);
}

// The first packet is larger than 64 bytes. The answer -42 differs from the general -1, so a
// caller can tell that its buffer was too small.
TEST_F(EnginePackets, OversizedPacketIsRefused) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  std::vector<uint8_t> buffer(64);
  PacketInfoRecord info{};
  // A value no reset record could hold, to show that the call cleared it.
  info.size = 12345;
  EXPECT_EQ(vexi_read_frame(media.ctx, &info, buffer.data(), 64), -42);
  EXPECT_EQ(info.size, 0);  // the record is zeroed before each read
}

// Two reads past the end both answer 0; the first must not leave the demuxer in a state that turns
// the second into an error.
TEST_F(EnginePackets, EndOfFileStaysEndOfFile) {
  OpenedMedia media("av1.mkv");
  ASSERT_EQ(media.open_result, 1);
  read_all_packets(media.ctx);
  std::vector<uint8_t> buffer(1 << 16);
  PacketInfoRecord info{};
  EXPECT_EQ(vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 16), 0);
  EXPECT_EQ(vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 16), 0);
}

// Reads that reach past the middle of the file fail. The demuxer might take the missing bytes for
// the end, but then a broken connection would look like a finished film.
TEST_F(EnginePackets, FailedSourceReadIsAnErrorNotEndOfFile) {
  OpenedMedia media("pipe.mkv");
  ASSERT_EQ(media.open_result, 2);
  const int64_t cut = media.source->size() / 2;
  media.source->fail_when = [cut](const ReadCall& call) { return call.offset + call.size > cut; };
  std::vector<uint8_t> buffer(1 << 20);
  PacketInfoRecord info{};
  int ret = 0;
  do {
    ret = vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 20);
  } while (ret > 0);
  EXPECT_EQ(ret, -1);
}

TEST_F(EnginePackets, ReadingGoesOnAfterAFailedSourceRead) {
  // One source read in the second half fails once: that read frame answers -1, the next asks the
  // source again, and the packets handed out are exactly those of a clean read (none skipped,
  // none twice).
  for (const char* file : {"pipe.mkv", "stream.flv", "h264.ts"}) {
    SCOPED_TRACE(file);
    // A separate context gives the reference list, read without any failure.
    OpenedMedia clean(file);
    const auto expected = read_all_packets(clean.ctx);
    OpenedMedia media(file);
    ASSERT_GT(media.open_result, 0);
    bool failed = false;
    const int64_t half = media.source->size() / 2;
    media.source->fail_when = [&failed, half](const ReadCall& call) {
      // The flag lets exactly one read fail, and just from the middle on, when packets have
      // already been handed out.
      if (failed || call.offset < half) return false;
      failed = true;
      return true;
    };
    std::vector<uint8_t> buffer(1 << 20);
    std::vector<PacketInfoRecord> got;
    int errors = 0;
    for (;;) {
      PacketInfoRecord info{};
      const int ret = vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 20);
      if (ret == 0) break;
      if (ret < 0) {
        ASSERT_EQ(ret, -1);
        // Allows one error. A second ends the test, which also keeps this loop from running on
        // when the reader does not recover.
        ASSERT_LT(++errors, 2);
        continue;
      }
      got.push_back(info);
    }
    // Shows that the failure really took place; a file read entirely before its middle was reached
    // would prove nothing.
    EXPECT_TRUE(failed);
    EXPECT_EQ(errors, 1);
    // Must hold before the loop below indexes both lists together.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].streamIndex, expected[i].info.streamIndex) << i;
      EXPECT_DOUBLE_EQ(got[i].pts, expected[i].info.pts) << i;
      EXPECT_EQ(got[i].size, expected[i].info.size) << i;
    }
  }
}

// Here the source never recovers. Each later read must still go back to it and not repeat a
// remembered error, or playback could not resume once the source works again.
TEST_F(EnginePackets, EveryReadAfterAFailedOneAsksTheSourceAgain) {
  OpenedMedia media("pipe.mkv");
  ASSERT_EQ(media.open_result, 2);
  media.source->fail_when = [](const ReadCall& call) { return call.offset >= 1048576; };
  std::vector<uint8_t> buffer(1 << 20);
  PacketInfoRecord info{};
  int ret = 0;
  do {
    ret = vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 20);
  } while (ret > 0);
  ASSERT_EQ(ret, -1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The log length before the call; it must have grown afterwards, even though the answer is
    // still -1.
    const size_t reads = media.source->reads.size();
    EXPECT_EQ(vexi_read_frame(media.ctx, &info, buffer.data(), 1 << 20), -1);
    EXPECT_GT(media.source->reads.size(), reads) << "attempt " << attempt;
  }
}

// Each call has one bad argument and otherwise valid ones, so each check is tested by itself.
TEST_F(EnginePackets, BadArguments) {
  OpenedMedia media("h264_aac.mkv");
  std::vector<uint8_t> buffer(16);
  PacketInfoRecord info{};
  EXPECT_EQ(vexi_read_frame(nullptr, &info, buffer.data(), 16), -1);
  EXPECT_EQ(vexi_read_frame(media.ctx, nullptr, buffer.data(), 16), -1);
  EXPECT_EQ(vexi_read_frame(media.ctx, &info, nullptr, 16), -1);
  EXPECT_EQ(vexi_read_frame(media.ctx, &info, buffer.data(), 0), -1);
  EXPECT_EQ(vexi_set_stream_discard(media.ctx, 9, 1), -1);
}

// The discard is set before the first read, so no audio packet may come through. The 100 packets
// left are the full video stream, which shows that skipping loses none of it.
TEST_F(EnginePackets, DiscardedStreamIsSkipped) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  ASSERT_EQ(vexi_set_stream_discard(media.ctx, 1, 1), 0);
  const auto packets = read_all_packets(media.ctx);
  EXPECT_EQ(packets.size(), 100u);
  EXPECT_TRUE(std::all_of(packets.begin(), packets.end(), [](const ReadPacket& p) { return p.info.streamIndex == 0; }));
}

}  // namespace
