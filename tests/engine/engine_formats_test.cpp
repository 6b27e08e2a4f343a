// The legacy containers and codecs of the build, and music files with cover art: each opens with
// the expected demuxer, every stream gets its decoder, and the audio decodes to samples.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_source.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

class EngineFormats : public ::testing::Test {
 protected:
  void SetUp() override { vexi_set_log_level(AV_LOG_QUIET); }
};

struct FormatCase {
  const char* file;
  const char* format;
  const char* codecs;  // the streams' codec names, space-separated
};

// Decodes the audio stream's packets until the engine hands out samples.
int64_t decoded_samples(VexiContext* ctx, int audio) {
  int64_t samples = 0;
  for (const auto& p : read_all_packets(ctx)) {
    if (p.info.streamIndex != audio) continue;
    if (vexi_send_packet(ctx, audio, p.data.data(), static_cast<int>(p.data.size()), p.info.pts, p.info.dts, 1) != 0) {
      continue;
    }
    while (vexi_receive_frame(ctx, audio) == 0) samples += vexi_get_frame_samples(ctx);
  }
  return samples;
}

TEST_F(EngineFormats, LegacyFilesOpenAndDecode) {
  const FormatCase cases[] = {
      {"legacy_mpeg1.mpg", "mpeg", "mpeg1video mp2"},
      {"legacy_mpeg2.vob", "mpeg", "mpeg2video ac3"},
      {"legacy_mpeg2.m2v", "mpegvideo", "mpeg2video"},
      {"legacy_rv10.rm", "rm", "rv10 ra_144"},
      {"legacy_rv20.rm", "rm", "rv20"},
      {"legacy_nellymoser.flv", "flv", "nellymoser flv1"},
      {"legacy_adpcm_swf.flv", "flv", "flv1 adpcm_swf"},
      {"legacy_adpcm_ms.wav", "wav", "adpcm_ms"},
      {"legacy_adpcm_ima.wav", "wav", "adpcm_ima_wav"},
      {"legacy_alaw.wav", "wav", "pcm_alaw"},
      {"legacy_mulaw.wav", "wav", "pcm_mulaw"},
      {"legacy_svq1.mov", "mov,mp4,m4a,3gp,3g2,mj2", "svq1 adpcm_ima_qt"},
      {"legacy_in24.mov", "mov,mp4,m4a,3gp,3g2,mj2", "pcm_s24be"},
      {"legacy_dv.dv", "dv", "dvvideo pcm_s16le"},
      {"legacy_wavpack.wv", "wv", "wavpack"},
      {"legacy_pcm.aif", "aiff", "pcm_s16be"},
      {"legacy_alaw.aifc", "aiff", "pcm_alaw"},
      {"cover.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac png"},
      {"cover.mp3", "mp3", "mp3 png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    OpenedMedia media(c.file);
    ASSERT_GT(media.open_result, 0);
    char format[64];
    vexi_get_format_name(media.ctx, format, sizeof(format));
    EXPECT_STREQ(format, c.format);
    std::string codecs;
    int audio = -1;
    for (int i = 0; i < media.open_result; ++i) {
      const StreamInfoRecord s = media.info(i);
      codecs += (i ? " " : "") + std::string(s.codecName);
      EXPECT_EQ(vexi_enable_decoder(media.ctx, i, nullptr, 0), 0) << s.codecName;
      if (s.type == 1 && audio < 0) audio = i;
    }
    EXPECT_EQ(codecs, c.codecs);
    if (audio >= 0) {
      EXPECT_GT(decoded_samples(media.ctx, audio), 0);
    }
  }
}

// Decodes every packet of one stream, then ends the stream with the empty packet.
struct DecodeCount {
  int packets = 0;
  int before_end = 0;  // frames handed out while packets were still coming
  int at_end = 0;      // frames handed out by the end-of-stream packet
};

DecodeCount decode_to_end(VexiContext* ctx, int stream) {
  DecodeCount count;
  for (const auto& p : read_all_packets(ctx)) {
    if (p.info.streamIndex != stream) continue;
    ++count.packets;
    EXPECT_EQ(vexi_send_packet(ctx, stream, p.data.data(), static_cast<int>(p.data.size()), p.info.pts, p.info.dts,
                               p.info.keyframe),
              0);
    while (vexi_receive_frame(ctx, stream) == 0) ++count.before_end;
  }
  EXPECT_EQ(vexi_send_packet(ctx, stream, nullptr, 0, 0, 0, 0), 0);
  while (vexi_receive_frame(ctx, stream) == 0) ++count.at_end;
  return count;
}

TEST_F(EngineFormats, TheEndOfTheStreamHandsOutEveryHeldPicture) {
  // A one-picture MPEG-1 file keeps its picture until the end; H.264 with B-frames holds the last
  // pictures of its reordering window.
  const struct {
    const char* file;
    bool holds_pictures;  // the decoder keeps pictures back until the end
  } cases[] = {{"one_frame.mpg", true}, {"one_frame.mp4", false}, {"short_h264.mp4", false}, {"index_h264.mkv", true}};
  for (const auto& [file, holds_pictures] : cases) {
    SCOPED_TRACE(file);
    OpenedMedia media(file);
    ASSERT_GT(media.open_result, 0);
    const int video = media.first_stream_of_type(0);
    ASSERT_EQ(vexi_enable_decoder(media.ctx, video, nullptr, 0), 0);
    const DecodeCount count = decode_to_end(media.ctx, video);
    EXPECT_EQ(count.before_end + count.at_end, count.packets);
    if (holds_pictures) EXPECT_GT(count.at_end, 0);
    // A second end-of-stream packet changes nothing; the next packet starts the decoder afresh.
    EXPECT_EQ(vexi_send_packet(media.ctx, video, nullptr, 0, 0, 0, 0), 0);
    ASSERT_GE(vexi_seek_to(media.ctx, 0, -1, 1), 0);
    const DecodeCount again = decode_to_end(media.ctx, video);
    EXPECT_EQ(again.before_end + again.at_end, again.packets);
  }
}

TEST_F(EngineFormats, EmptyPacketArgumentsAreChecked) {
  OpenedMedia media("one_frame.mpg");
  ASSERT_GT(media.open_result, 0);
  const uint8_t byte = 0;
  EXPECT_EQ(vexi_send_packet(media.ctx, 0, nullptr, 0, 0, 0, 0), -1);  // no decoder yet
  ASSERT_EQ(vexi_enable_decoder(media.ctx, 0, nullptr, 0), 0);
  EXPECT_EQ(vexi_send_packet(media.ctx, 0, &byte, -1, 0, 0, 0), -1);
  EXPECT_EQ(vexi_send_packet(media.ctx, 0, nullptr, 4, 0, 0, 0), -1);
}

// Codecs that no tool here encodes, in files made by others (the corpus beside the clone).
TEST_F(EngineFormats, CorpusCodecsWithoutAnEncoderDecode) {
  const std::string corpus = std::string(VEXI_CORPUS_DIR) + "/media/";
  struct CorpusCase {
    const char* file;
    const char* codec;
  };
  const CorpusCase cases[] = {
      {"h2nonfiletype__fixtures_sample.mov", "qdmc"},
      {"tika__tika-parsers_tika-parsers-standard_tika-parsers-standard-integration-tests_src_test_resources_"
       "test-documents_testWMV.wmv",
       "wmavoice"},
      {"musicmeta__test_samples_aiff_M1F1-AlawC-AFsp.aif", "pcm_alaw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = corpus + c.file;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
    } else {
      GTEST_SKIP() << "the corpus of files made by others is not beside the clone (" << path << ")";
    }
    OpenedMedia media(path);
    ASSERT_GT(media.open_result, 0);
    const int audio = media.first_stream_of_type(1);
    ASSERT_GE(audio, 0);
    EXPECT_STREQ(media.info(audio).codecName, c.codec);
    ASSERT_EQ(vexi_enable_decoder(media.ctx, audio, nullptr, 0), 0);
    EXPECT_GT(decoded_samples(media.ctx, audio), 0);
  }
}

TEST_F(EngineFormats, CoverArtIsAnAttachedPicture) {
  for (const char* file : {"cover.m4a", "cover.mp3"}) {
    SCOPED_TRACE(file);
    OpenedMedia media(file);
    ASSERT_EQ(media.open_result, 2);
    const StreamInfoRecord picture = media.info(1);
    EXPECT_EQ(picture.type, 0);
    EXPECT_EQ(picture.isAttachedPic, 1);
    EXPECT_EQ(picture.width, 64);
  }
}

}  // namespace
