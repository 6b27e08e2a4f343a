// The legacy containers and codecs of the build, and music files with cover art: each opens with
// the expected demuxer, every stream gets its decoder, and the audio decodes to samples.
#include <gtest/gtest.h>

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
