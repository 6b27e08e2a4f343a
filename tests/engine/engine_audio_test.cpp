// Audio decoding: conversion to float planar, the stereo downmix and the batch entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "test_source.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

class EngineAudio : public ::testing::Test {
 protected:
  void SetUp() override { vexi_set_log_level(AV_LOG_QUIET); }
};

// Reads through the whole file and keeps one stream's packets in reading order, moving their data
// instead of copying it.
std::vector<ReadPacket> packets_of(VexiContext* ctx, int stream) {
  std::vector<ReadPacket> out;
  for (auto& p : read_all_packets(ctx)) {
    if (p.info.streamIndex == stream) out.push_back(std::move(p));
  }
  return out;
}

// Totals over a run of packets. The channel count and rate are those of the last frame; samples
// are counted per channel, while energy sums the squares over all channels.
struct Decoded {
  int frames = 0;
  int channels = 0;
  int rate = 0;
  int64_t samples = 0;
  double energy = 0;
};

// Needs the stream's decoder enabled. It takes out the ready frames after each packet but sends no
// closing empty packet, so samples still held by the decoder are not counted and callers must
// allow for that. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
Decoded decode_all(VexiContext* ctx, int stream, const std::vector<ReadPacket>& packets) {
  Decoded d;
  for (const auto& p : packets) {
    EXPECT_EQ(vexi_send_packet(ctx, stream, p.data.data(), static_cast<int>(p.data.size()), p.info.pts, p.info.dts,
                               p.info.keyframe),
              0);
    while (vexi_receive_frame(ctx, stream) == 0) {
      ++d.frames;
      d.channels = vexi_get_frame_channels(ctx);
      d.rate = vexi_get_frame_sample_rate(ctx);
      const int n = vexi_get_frame_samples(ctx);
      d.samples += n;
      for (int c = 0; c < d.channels; ++c) {
        const float* plane = vexi_get_frame_data(ctx, c);
        EXPECT_NE(plane, nullptr);
        for (int i = 0; i < n; ++i) {
          EXPECT_TRUE(std::isfinite(plane[i]));
          d.energy += static_cast<double>(plane[i]) * plane[i];
        }
      }
      // With no frame held the pts is -1, so a real frame must be at 0 or later.
      EXPECT_GE(vexi_get_frame_pts(ctx, stream), 0.0);
    }
  }
  return d;
}

TEST_F(EngineAudio, SurroundIsDownmixedToStereo) {
  for (const bool downmix : {true, false}) {
    SCOPED_TRACE(downmix ? "downmix" : "multichannel");
    OpenedMedia media("ac3_51.mkv");
    ASSERT_EQ(media.open_result, 1);
    ASSERT_EQ(vexi_enable_audio_downmix(media.ctx, downmix ? 1 : 0), 0);
    ASSERT_EQ(vexi_enable_decoder(media.ctx, 0, nullptr, 0), 0);
    const Decoded d = decode_all(media.ctx, 0, packets_of(media.ctx, 0));
    EXPECT_EQ(d.channels, downmix ? 2 : 6);
    EXPECT_EQ(d.rate, 48000);
    // Two seconds at 48000 Hz are 96000 samples; the margin is two AC-3 frames of 1536, so 92928
    // to 99072 passes.
    EXPECT_NEAR(static_cast<double>(d.samples), 2 * 48000, 1536 * 2);
    // Silence would sum to 0, so this shows that real sound came out.
    EXPECT_GT(d.energy, 1.0);
  }
}

TEST_F(EngineAudio, MonoStaysMonoAndOpusDecodes) {
  OpenedMedia media("vp9_opus.webm");
  ASSERT_EQ(media.open_result, 2);
  const int audio = media.first_stream_of_type(1);
  vexi_enable_audio_downmix(media.ctx, 1);
  ASSERT_EQ(vexi_enable_decoder(media.ctx, audio, nullptr, 0), 0);
  EXPECT_EQ(vexi_enable_decoder(media.ctx, audio, nullptr, 0), 0) << "enabling twice is fine";
  const Decoded d = decode_all(media.ctx, audio, packets_of(media.ctx, audio));
  // The downmix is switched on, yet one channel is not widened to two.
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(d.rate, 48000);
  EXPECT_GT(d.samples, 48000);
}

TEST_F(EngineAudio, EnablingAgainRebuildsTheDecoder) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  const auto packets = packets_of(media.ctx, 1);
  ASSERT_GE(packets.size(), 10u);
  ASSERT_EQ(vexi_enable_decoder(media.ctx, 1, nullptr, 0), 0);
  const std::vector<ReadPacket> some(packets.begin(), packets.begin() + 10);
  for (const auto& p : some) {
    ASSERT_EQ(vexi_send_packet(media.ctx, 1, p.data.data(), static_cast<int>(p.data.size()), p.info.pts, p.info.dts, 1), 0);
    // Stops while the context still holds a frame, so that the checks after the rebuild can show
    // it is dropped.
    if (vexi_receive_frame(media.ctx, 1) == 0) break;
  }
  ASSERT_GT(vexi_get_frame_samples(media.ctx), 0);
  // The page enables a broken decoder again to rebuild it: the old decoder and its frame are gone.
  ASSERT_EQ(vexi_enable_decoder(media.ctx, 1, nullptr, 0), 0);
  EXPECT_EQ(vexi_get_frame_samples(media.ctx), 0);
  EXPECT_DOUBLE_EQ(vexi_get_frame_pts(media.ctx, 1), -1.0);
  EXPECT_EQ(vexi_receive_frame(media.ctx, 1), -6) << "nothing left of the old decoder's input";
  const Decoded d = decode_all(media.ctx, 1, some);
  // Ten AAC packets of 1024 samples go in again; asking for 9216 leaves room for one frame of
  // decoder delay.
  EXPECT_GE(d.samples, 9 * 1024);
}

TEST_F(EngineAudio, BatchDecodesPacketsLaidEndToEnd) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  ASSERT_EQ(vexi_enable_decoder(media.ctx, 1, nullptr, 0), 0);
  auto packets = packets_of(media.ctx, 1);
  ASSERT_GE(packets.size(), 20u);
  std::vector<uint8_t> data;
  std::vector<int32_t> sizes;
  std::vector<double> pts;
  // Starting at the eleventh packet makes the batch's first timestamp greater than zero, as
  // checked below.
  for (size_t i = 10; i < 20; ++i) {
    // The bytes are joined without separators, so only the sizes tell where each packet ends.
    data.insert(data.end(), packets[i].data.begin(), packets[i].data.end());
    sizes.push_back(static_cast<int32_t>(packets[i].data.size()));
    pts.push_back(packets[i].info.pts);
  }
  ASSERT_EQ(vexi_decode_audio_batch(media.ctx, 1, data.data(), sizes.data(), pts.data(), 10), 10);
  EXPECT_EQ(vexi_audio_batch_channels(media.ctx), 1);
  EXPECT_EQ(vexi_audio_batch_sample_rate(media.ctx), 48000);
  EXPECT_GE(vexi_audio_batch_samples(media.ctx), 9 * 1024);
  EXPECT_GT(vexi_audio_batch_pts(media.ctx), 0.0);
  EXPECT_NE(vexi_audio_batch_plane(media.ctx, 0), nullptr);
  EXPECT_EQ(vexi_audio_batch_plane(media.ctx, 1), nullptr);

  // A failing fourth packet (empty) stops the batch after three.
  sizes[3] = 0;
  // The first three sizes are untouched, so those packets are still found at their right offsets.
  EXPECT_EQ(vexi_decode_audio_batch(media.ctx, 1, data.data(), sizes.data(), pts.data(), 10), 3);
  // A failing first packet answers its error.
  sizes[0] = 0;
  // With nothing decoded before the failure, the answer is the negative error and not a count of
  // 0.
  EXPECT_LT(vexi_decode_audio_batch(media.ctx, 1, data.data(), sizes.data(), pts.data(), 10), 0);
  // Negative sizes are refused before anything is decoded.
  sizes[0] = -5;
  EXPECT_EQ(vexi_decode_audio_batch(media.ctx, 1, data.data(), sizes.data(), pts.data(), 10), -1);
  EXPECT_EQ(vexi_decode_audio_batch(media.ctx, 1, data.data(), sizes.data(), pts.data(), 0), -1);
}

// Takes one decoder through its states in order: not enabled (-1), waiting for input (-6), ended
// (AVERROR_EOF), then flushed and waiting again. Each check relies on the calls before it.
TEST_F(EngineAudio, DecoderEntryPointsCheckTheirArguments) {
  OpenedMedia media("h264_aac.mkv");
  ASSERT_EQ(media.open_result, 2);
  uint8_t byte = 0;
  EXPECT_EQ(vexi_enable_decoder(media.ctx, 7, nullptr, 0), -1);
  // A null pointer is accepted with length 0 but refused with any other length tried here.
  EXPECT_EQ(vexi_enable_decoder(media.ctx, 1, nullptr, 4), -1);
  EXPECT_EQ(vexi_send_packet(media.ctx, 1, &byte, 1, 0, 0, 1), -1) << "decoder not enabled";
  EXPECT_EQ(vexi_receive_frame(media.ctx, 1), -1);
  ASSERT_EQ(vexi_enable_decoder(media.ctx, 1, nullptr, 0), 0);
  EXPECT_EQ(vexi_send_packet(media.ctx, 1, nullptr, 5, 0, 0, 1), -1);
  EXPECT_EQ(vexi_receive_frame(media.ctx, 1), -6) << "needs more input";
  // Null with size 0 marks the end here, whereas size 5 above is an argument error. In a batch, a
  // size of 0 counts as a failing packet instead.
  EXPECT_EQ(vexi_send_packet(media.ctx, 1, nullptr, 0, 0, 0, 1), 0) << "an empty packet ends the stream";
  EXPECT_EQ(vexi_receive_frame(media.ctx, 1), AVERROR_EOF) << "nothing was held";
  EXPECT_EQ(vexi_flush_decoder(media.ctx, 1), 0);
  EXPECT_EQ(vexi_receive_frame(media.ctx, 1), -6) << "ready for packets again";
  EXPECT_EQ(vexi_set_skip_frame(media.ctx, 1, 1), 0);
  // No frame was ever decoded in this test, so the pts is -1 and there is no plane to return.
  EXPECT_DOUBLE_EQ(vexi_get_frame_pts(media.ctx, 1), -1.0);
  EXPECT_EQ(vexi_get_frame_data(media.ctx, 0), nullptr);
}

}  // namespace
