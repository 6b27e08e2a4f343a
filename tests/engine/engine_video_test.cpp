// Video decoding: every codec of the software path gives its frames in order with their times,
// converted to RGBA at any size; the conversion refuses what it cannot hold.
#include <gtest/gtest.h>

#include <cmath>

#include "test_source.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace {

class EngineVideo : public ::testing::Test {
 protected:
  void SetUp() override { vexi_set_log_level(AV_LOG_QUIET); }
};

// The frame index drawn by the index fixtures: 8 bars across the picture, bar i white = bit i.
int index_in_rgba(const uint8_t* rgba, int width, int height, int linesize) {
  const uint8_t* row = rgba + static_cast<ptrdiff_t>(height / 2) * linesize;
  int index = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const int x = (2 * bit + 1) * width / 16;
    if (row[x * 4 + 1] > 128) index |= 1 << bit;
  }
  return index;
}

struct Frame {
  int index;
  double pts;
};

// Decodes every packet of the video stream; each frame converted at width x height (0 = own size).
std::vector<Frame> decode_indices(OpenedMedia& media, int width = 0, int height = 0) {
  const int stream = media.first_stream_of_type(0);
  EXPECT_EQ(vexi_enable_decoder(media.ctx, stream, nullptr, 0), 0);
  std::vector<Frame> frames;
  auto drain = [&] {
    while (vexi_receive_frame(media.ctx, stream) == 0) {
      const uint8_t* rgba = vexi_get_frame_rgba(media.ctx, width, height);
      EXPECT_NE(rgba, nullptr);
      if (!rgba) continue;
      const int w = width ? width : vexi_get_frame_width(media.ctx);
      const int h = height ? height : vexi_get_frame_height(media.ctx);
      EXPECT_EQ(vexi_get_frame_rgba_linesize(media.ctx), w * 4);
      EXPECT_EQ(vexi_get_frame_rgba_size(media.ctx), w * h * 4);
      frames.push_back({index_in_rgba(rgba, w, h, w * 4), vexi_get_frame_pts(media.ctx, stream)});
    }
  };
  for (const auto& p : read_all_packets(media.ctx)) {
    if (p.info.streamIndex != stream) continue;
    EXPECT_EQ(vexi_send_packet(media.ctx, stream, p.data.data(), static_cast<int>(p.data.size()), p.info.pts,
                               p.info.dts, p.info.keyframe),
              0);
    drain();
  }
  return frames;
}

TEST_F(EngineVideo, EveryCodecGivesItsFramesInOrderWithTheirTimes) {
  for (const char* fixture : {"index_h264.mkv", "index_hevc.mkv", "index_mpeg4.mp4", "index_av1.mkv"}) {
    SCOPED_TRACE(fixture);
    OpenedMedia media(fixture);
    ASSERT_GT(media.open_result, 0);
    const auto frames = decode_indices(media);
    // Decoders hold back their last pictures until drained; all but those few arrive.
    ASSERT_GE(frames.size(), 44u);
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].index, static_cast<int>(i));
      EXPECT_NEAR(frames[i].pts, static_cast<double>(i) / 25.0, 0.002);
    }
  }
}

TEST_F(EngineVideo, ScaledConversionKeepsThePicture) {
  OpenedMedia media("index_h264.mkv");
  ASSERT_GT(media.open_result, 0);
  const auto frames = decode_indices(media, 64, 16);
  ASSERT_GE(frames.size(), 44u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].index, static_cast<int>(i));
}

TEST_F(EngineVideo, FrameAccessorsDescribeTheDecodedPicture) {
  OpenedMedia media("index_h264.mkv");
  ASSERT_GT(media.open_result, 0);
  const int stream = media.first_stream_of_type(0);
  // Nothing decoded yet: no picture to describe or convert.
  EXPECT_EQ(vexi_get_frame_width(media.ctx), 0);
  EXPECT_EQ(vexi_get_frame_rgba(media.ctx, 0, 0), nullptr);
  ASSERT_EQ(vexi_enable_decoder(media.ctx, stream, nullptr, 0), 0);
  bool got = false;
  for (const auto& p : read_all_packets(media.ctx)) {
    if (p.info.streamIndex != stream) continue;
    vexi_send_packet(media.ctx, stream, p.data.data(), static_cast<int>(p.data.size()), p.info.pts, p.info.dts,
                     p.info.keyframe);
    if (vexi_receive_frame(media.ctx, stream) == 0) {
      got = true;
      break;
    }
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(vexi_get_frame_width(media.ctx), 128);
  EXPECT_EQ(vexi_get_frame_height(media.ctx), 32);
  EXPECT_EQ(vexi_get_frame_format(media.ctx), AV_PIX_FMT_YUV420P);
  EXPECT_NE(vexi_get_frame_data(media.ctx, 0), nullptr);
  EXPECT_GE(vexi_get_frame_linesize(media.ctx, 0), 128);
  EXPECT_GE(vexi_get_frame_linesize(media.ctx, 1), 64);
  EXPECT_EQ(vexi_get_frame_data(media.ctx, 8), nullptr);
  EXPECT_EQ(vexi_get_frame_linesize(media.ctx, -1), 0);
  // Sizes the conversion cannot hold are refused, and the next sane one works again.
  EXPECT_EQ(vexi_get_frame_rgba(media.ctx, 20000, 16), nullptr);
  EXPECT_EQ(vexi_get_frame_rgba_size(media.ctx), 0);
  EXPECT_EQ(vexi_get_frame_rgba(media.ctx, 8192, 8193), nullptr);
  EXPECT_NE(vexi_get_frame_rgba(media.ctx, 32, 8), nullptr);
  EXPECT_EQ(vexi_get_frame_rgba_size(media.ctx), 32 * 8 * 4);
}

TEST_F(EngineVideo, DecodingAfterASeekStartsAtTheKeyFrameBeforeTheTarget) {
  OpenedMedia media("index_h264.mkv");
  ASSERT_GT(media.open_result, 0);
  const int stream = media.first_stream_of_type(0);
  ASSERT_EQ(vexi_enable_decoder(media.ctx, stream, nullptr, 0), 0);
  ASSERT_GE(vexi_seek_to(media.ctx, 1.2, -1, 1), 0);
  vexi_flush_decoder(media.ctx, stream);
  const auto frames = decode_indices(media);
  ASSERT_FALSE(frames.empty());
  // The key frame before 1.2 s (index 30) comes first; the target's picture follows in order.
  const int first = frames.front().index;
  EXPECT_LE(first, 30);
  EXPECT_GT(first, 0);
  EXPECT_NEAR(frames.front().pts, first / 25.0, 0.002);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].index, first + static_cast<int>(i));
}

}  // namespace
