// Embedded subtitles: text cues with their times and inline tags, the cue prefetch, PGS pictures
// through their palette, and crafted picture packets that must be refused without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "subtitle_text.h"
#include "subtitle_times.h"
#include "test_source.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Runs subtitle packets through the engine and compares the text, times and pixels that come out.
// A decoded subtitle is held in the context: vexi_decode_subtitle fills it, the getters read it,
// and vexi_free_subtitle ends it, after which the times and image getters answer -1. A decoder
// must first be enabled for the stream, which decode_stream does for its callers. Fixture packets
// cover the normal path, while display_set builds picture packets by hand, so that sizes,
// positions and run-length data can be chosen or falsified. The time rules and the ASS conversion
// are tested directly, without a file.
class EngineSubtitles : public ::testing::Test {
 protected:
  void SetUp() override { vexi_set_log_level(AV_LOG_QUIET); }
};

// The times start at -1 because 0 is a valid cue time, so an unfilled cue can't pass for one that
// starts at zero.
struct Cue {
  double start = -1;
  double end = -1;
  std::string text;
};

// Decodes one packet and reads and frees the subtitle in the same step, as the page does.
int decode_cue(VexiContext* ctx, int stream, const std::vector<uint8_t>& data, double time, double duration, Cue& cue) {
  // Only 0 means that a subtitle came out. On any other answer the cue keeps its defaults and
  // there is nothing to free.
  const int ret = vexi_decode_subtitle(ctx, stream, data.data(), static_cast<int>(data.size()), time, duration);
  if (ret == 0) {
    // The times and text must be fetched before the free below, which drops what they are read
    // from.
    EXPECT_EQ(vexi_get_subtitle_times(ctx, &cue.start, &cue.end), 0);
    char text[4096];
    vexi_get_subtitle_text(ctx, text, sizeof(text));
    cue.text = text;
    vexi_free_subtitle(ctx);
  }
  return ret;
}

// Enables the decoder as a side effect, and it stays enabled after the return. The PGS picture
// test relies on this for its own packet. Packets that give no subtitle are left out of the
// result.
std::vector<Cue> decode_stream(OpenedMedia& media) {
  const int stream = media.first_stream_of_type(2);
  EXPECT_EQ(vexi_enable_decoder(media.ctx, stream, nullptr, 0), 0);
  std::vector<Cue> cues;
  for (const auto& p : read_all_packets(media.ctx)) {
    if (p.info.streamIndex != stream) continue;
    Cue cue;
    if (decode_cue(media.ctx, stream, p.data, p.info.pts, p.info.duration, cue) == 0) cues.push_back(cue);
  }
  return cues;
}

TEST_F(EngineSubtitles, TextStreamsGiveTheirCuesWithTimesAndInlineTags) {
  struct Case {
    const char* fixture;
    std::vector<Cue> cues;
  };
  // The accented word is split into two literals because a hex escape takes in all the hex digits
  // that follow it, and the c of "cond" is one.
  const Case cases[] = {
      // The first cue starts at exactly 0 and is kept.
      {"subs_srt.mkv", {{0, 1.5, "First at zero"}, {2, 3, "S\xC3\xA9" "cond <i>line</i>"}}},
      // Override blocks become tags (\bord is no bold); a leading \N is dropped.
      {"subs_ass.mkv", {{0.5, 1.5, "<i>Hello</i> world"}, {2, 3, "Top\nbottom"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    OpenedMedia media(c.fixture);
    ASSERT_GT(media.open_result, 0);
    const auto cues = decode_stream(media);
    // This must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(cues.size(), c.cues.size());
    for (size_t i = 0; i < cues.size(); ++i) {
      EXPECT_NEAR(cues[i].start, c.cues[i].start, 0.001);
      EXPECT_NEAR(cues[i].end, c.cues[i].end, 0.001);
      EXPECT_EQ(cues[i].text, c.cues[i].text);
    }
  }
}

TEST_F(EngineSubtitles, PrefetchReadsEveryCueOfTheStream) {
  OpenedMedia media("subs_srt.mkv");
  ASSERT_GT(media.open_result, 0);
  const int stream = media.first_stream_of_type(2);
  EXPECT_EQ(vexi_prefetch_subtitle_cues(media.ctx, stream), -1);  // no decoder yet
  ASSERT_EQ(vexi_enable_decoder(media.ctx, stream, nullptr, 0), 0);
  // Read a little first: the prefetch starts from the beginning of the file anyway.
  read_all_packets(media.ctx);
  // The answer is the number of cues stored, the same number the count getter gives.
  ASSERT_EQ(vexi_prefetch_subtitle_cues(media.ctx, stream), 2);
  ASSERT_EQ(vexi_get_prefetched_cue_count(media.ctx), 2);
  double start = -1, end = -1;
  char text[8192];
  // The answer is the length of the text in bytes without its terminator, 13 for "First at zero".
  ASSERT_EQ(vexi_get_prefetched_cue(media.ctx, 0, &start, &end, text, sizeof(text)), 13);
  EXPECT_EQ(std::string(text), "First at zero");
  EXPECT_DOUBLE_EQ(start, 0);
  EXPECT_NEAR(end, 1.5, 0.001);
  ASSERT_GT(vexi_get_prefetched_cue(media.ctx, 1, &start, &end, text, 8), 0);
  // A buffer of 8 holds 7 bytes and the terminator: S, the two bytes of the accented letter and
  // the four of "cond".
  EXPECT_EQ(std::string(text), "S\xC3\xA9" "cond");  // cut at the buffer's size - 1
  // A cut that would split the two bytes of the accented letter leaves it out whole.
  ASSERT_EQ(vexi_get_prefetched_cue(media.ctx, 1, &start, &end, text, 3), 1);
  // A buffer of 3 has room for two bytes of text, but the second would be the first half of the
  // letter, so one byte is written.
  EXPECT_EQ(std::string(text), "S");
  EXPECT_EQ(vexi_get_prefetched_cue(media.ctx, 2, &start, &end, text, sizeof(text)), -1);
  vexi_clear_prefetched_cues(media.ctx);
  EXPECT_EQ(vexi_get_prefetched_cue_count(media.ctx), 0);
}

// Both display times count from the packet's time, here 10: a start of 1000 ms and an end of 2000
// ms give 11 to 12, not 11 to 13. An end of 0 means none was given. The length then comes from the
// packet's duration, next from the text's reading time, and last from a fixed 2 s. The cases also
// show the limits: 100 ms is stretched to 0.3 s, and both a 20 s display time and a 30 s packet
// duration are cut to 10 s.
TEST_F(EngineSubtitles, CueTimesFollowTheDisplayTimesOrTheirEstimate) {
  AVSubtitleRect text_rect{};
  text_rect.type = SUBTITLE_TEXT;
  // The length matters: these 30 characters give the 3 s reading time expected below, so another
  // text would move that end.
  char thirty[] = "thirty characters of plain tex";
  text_rect.text = thirty;
  AVSubtitleRect* text_rects[] = {&text_rect};
  struct Case {
    const char* name;
    // Milliseconds, as in AVSubtitle, while the packet duration and the expected times are in
    // seconds.
    uint32_t start_ms, end_ms;
    bool with_text;
    double packet_duration;
    double start, end;
  };
  const Case cases[] = {
      {"display end kept", 0, 2500, false, 0, 10, 12.5},
      {"display end 20 s later is cut at 10 s", 0, 20000, false, 0, 10, 20},
      {"display end too soon is held 0.3 s", 0, 100, false, 0, 10, 10.3},
      {"display start offsets both", 1000, 2000, false, 0, 11, 12},
      {"no end, packet duration", 0, 0, false, 4, 10, 14},
      {"no end, no duration, no text: 2 s", 0, 0, false, 0, 10, 12},
      {"no end, reading time of the text", 0, 0, true, 0, 10, 13},
      {"no end, long packet duration capped", 0, 0, false, 30, 10, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AVSubtitle sub{};
    sub.start_display_time = c.start_ms;
    sub.end_display_time = c.end_ms;
    if (c.with_text) {
      sub.num_rects = 1;
      // The rectangles live on the stack, so this subtitle must not be passed to avsubtitle_free,
      // which would try to free them.
      sub.rects = text_rects;
    }
    const CueTimes t = decoded_cue_times(10, sub, c.packet_duration);
    EXPECT_NEAR(t.start, c.start, 1e-9);
    EXPECT_NEAR(t.end, c.end, 1e-9);
  }
}

// The text starts after the eighth comma, or after the ninth in a line with the "Dialogue:"
// prefix, and later commas belong to it. With too few commas, or a block that never closes, the
// result is empty. A tag left open in the line stays open in the result, as the <u> case shows.
TEST_F(EngineSubtitles, AssEventsConvertToTaggedLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"0,0,Default,,0,0,0,,{\\i1}Hello{\\i0} world", "<i>Hello</i> world"},
      {"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\b1}Bold{\\b0}", "<b>Bold</b>"},
      {"0,0,Default,,0,0,0,,\\NFirst\\Nsecond\\nthird", "First\nsecond\nthird"},
      {"0,0,Default,,0,0,0,,{\\pos(10,10)\\u1}Under{\\blur3}line", "<u>Underline"},
      {"0,0,Default,,0,0,0,,  {outer{inner}}text, with commas", "text, with commas"},
      {"0,0,Default,,0,0,0,,{unclosed", ""},
      {"too,few,commas", ""},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(ass_event_text(line), expected) << line;
}

// PGS segments: type, 16-bit size, data.
std::vector<uint8_t> segment(uint8_t type, const std::vector<uint8_t>& data) {
  // The size goes out high byte first in 16 bits, so data above 65,535 bytes would get a wrong
  // size.
  std::vector<uint8_t> out{type, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> be16(int v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// One display set on a plane of plane_w x plane_h: a picture of w x h at x, y whose rows are
// `rle` (PGS run-length codes), with palette entries 1 (white) and 2 (black, half transparent).
std::vector<uint8_t> display_set(int plane_w, int plane_h, int w, int h, int x, int y, const std::vector<uint8_t>& rle,
                                 int declared_rle_length = -1) {
  std::vector<uint8_t> pcs;
  for (auto part : {be16(plane_w), be16(plane_h), std::vector<uint8_t>{0x10}, be16(0),
                    std::vector<uint8_t>{0x80, 0, 0, 1}, be16(0), std::vector<uint8_t>{0, 0}, be16(x), be16(y)}) {
    pcs.insert(pcs.end(), part.begin(), part.end());
  }
  // After two leading bytes, each entry is five bytes: index, Y, Cr, Cb and alpha. Entry 1 has
  // luma 235 and alpha 255, entry 2 luma 16 and alpha 128, which the picture test looks for again
  // in the RGBA output.
  const std::vector<uint8_t> pds{0, 0, 1, 235, 128, 128, 255, 2, 16, 128, 128, 128};
  // The length counts the four bytes of width and height as well as the codes, so the 12 bytes of
  // kFourByTwo give 16. A value passed in replaces it and lets a test declare more data than there
  // is, while the segment's own size stays true.
  const int rle_length = declared_rle_length >= 0 ? declared_rle_length : static_cast<int>(rle.size()) + 4;
  std::vector<uint8_t> ods{0, 0, 0, 0xC0, static_cast<uint8_t>(rle_length >> 16), static_cast<uint8_t>(rle_length >> 8),
                           static_cast<uint8_t>(rle_length)};
  for (auto part : {be16(w), be16(h), rle}) ods.insert(ods.end(), part.begin(), part.end());
  std::vector<uint8_t> out;
  // The end segment (0x80) closes the set, so the palette and the object must come before it.
  for (auto part : {segment(0x16, pcs), segment(0x14, pds), segment(0x15, ods), segment(0x80, {})}) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// A non-zero byte is one pixel of that colour and the pair 0, 0 ends a row. The rows are therefore
// 1 1 2 2 and 2 2 1 1, so opposite corners match and a swapped row or column would show.
const std::vector<uint8_t> kFourByTwo{1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 0, 0};

TEST_F(EngineSubtitles, PgsPictureComesOutThroughItsPaletteAtItsPlace) {
  OpenedMedia media("subs_pgs.mkv");
  ASSERT_GT(media.open_result, 0);
  const int stream = media.first_stream_of_type(2);
  // The fixture's own first display set, read from the file.
  const auto cues = decode_stream(media);
  ASSERT_FALSE(cues.empty());
  EXPECT_EQ(cues[0].start, 0);  // the muxer starts the track at 0
  EXPECT_EQ(cues[0].text, "");

  // The set is built twice, once for the pointer and once for the size. Both builds are equal, and
  // the temporaries live until the call has returned.
  ASSERT_EQ(vexi_decode_subtitle(media.ctx, stream, display_set(1920, 1080, 4, 2, 560, 900, kFourByTwo).data(),
                                 static_cast<int>(display_set(1920, 1080, 4, 2, 560, 900, kFourByTwo).size()), 0, 0),
            0);
  int w = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(vexi_get_subtitle_image_info(media.ctx, &w, &h, &x, &y), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(x, 560);
  EXPECT_EQ(y, 900);
  // One byte less than the 4 x 2 x 4 = 32 needed. The refusal leaves the picture in place, so the
  // full read below still works.
  uint8_t small[31];
  EXPECT_EQ(vexi_get_subtitle_image_data(media.ctx, small, sizeof(small)), -2);
  uint8_t rgba[32];
  ASSERT_EQ(vexi_get_subtitle_image_data(media.ctx, rgba, sizeof(rgba)), 32);
  // Rows follow each other without padding, so pixel (3, 1) starts at byte (1 * 4 + 3) * 4 = 28.
  auto pixel = [&](int px, int py) { return rgba + (py * 4 + px) * 4; };
  for (auto [px, py, white] : {std::tuple{0, 0, true}, {3, 0, false}, {0, 1, false}, {3, 1, true}}) {
    const uint8_t* p = pixel(px, py);
    if (white) {
      EXPECT_GT(p[0], 230);
      EXPECT_EQ(p[3], 255);
    } else {
      EXPECT_LT(p[0], 30);
      EXPECT_EQ(p[3], 128);
    }
  }
  double start = -1, end = -1;
  EXPECT_EQ(vexi_get_subtitle_times(media.ctx, &start, &end), 0);
  EXPECT_EQ(start, 0);  // time 0 is a timestamp
  vexi_free_subtitle(media.ctx);
  EXPECT_EQ(vexi_get_subtitle_image_info(media.ctx, &w, &h, &x, &y), -1);
  EXPECT_EQ(vexi_get_subtitle_times(media.ctx, &start, &end), -1);
}

// A case may be refused or may still give a picture, and both pass. What is tested is that any
// picture given out stays within the size limit and fills exactly the bytes its width and height
// call for. All cases go through one decoder without a reset, so whatever a bad packet leaves
// behind meets the next one.
TEST_F(EngineSubtitles, CraftedPicturePacketsAreRefusedWithoutHarm) {
  OpenedMedia media("subs_pgs.mkv");
  ASSERT_GT(media.open_result, 0);
  const int stream = media.first_stream_of_type(2);
  ASSERT_EQ(vexi_enable_decoder(media.ctx, stream, nullptr, 0), 0);
  const std::vector<uint8_t> long_run{0x00, 0x7f, 0xff, 0x01, 0, 0};  // a run of 16,383 pixels of colour 1
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
  };
  const Case cases[] = {
      {"absurd picture size", display_set(1920, 1080, 65535, 65535, 0, 0, kFourByTwo)},
      {"absurd plane size", display_set(65535, 65535, 60000, 60000, 0, 0, kFourByTwo)},
      {"picture larger than its plane", display_set(64, 64, 4000, 10, 0, 0, kFourByTwo)},
      {"run longer than the picture", display_set(1920, 1080, 4, 2, 0, 0, long_run)},
      {"run-length data shorter than declared", display_set(1920, 1080, 4, 2, 0, 0, kFourByTwo, 0xffffff)},
      {"position far outside the plane", display_set(1920, 1080, 4, 2, 65535, 65535, kFourByTwo)},
      {"segment cut short", std::vector<uint8_t>{0x15, 0xff, 0xff, 0, 0}},
      {"empty packet", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int ret = vexi_decode_subtitle(media.ctx, stream, c.packet.data(), static_cast<int>(c.packet.size()), 1, 0);
    int w = 0, h = 0, x = 0, y = 0;
    if (ret == 0 && vexi_get_subtitle_image_info(media.ctx, &w, &h, &x, &y) == 0) {
      // Whatever is given out fits the caps and converts within its own bytes.
      ASSERT_LE(static_cast<int64_t>(w) * h * 4, int64_t{64} << 20);
      std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
      EXPECT_EQ(vexi_get_subtitle_image_data(media.ctx, rgba.data(), static_cast<int>(rgba.size())),
                static_cast<int>(rgba.size()));
    }
    // Called after a refusal too, so each case starts with no subtitle held.
    vexi_free_subtitle(media.ctx);
  }
  // The decoder still works after all of them.
  const auto good = display_set(1920, 1080, 4, 2, 560, 900, kFourByTwo);
  ASSERT_EQ(vexi_decode_subtitle(media.ctx, stream, good.data(), static_cast<int>(good.size()), 3, 0), 0);
  int w = 0, h = 0, x = 0, y = 0;
  EXPECT_EQ(vexi_get_subtitle_image_info(media.ctx, &w, &h, &x, &y), 0);
  EXPECT_EQ(w, 4);
}

TEST_F(EngineSubtitles, WrongStreamsAndArgumentsAreRefused) {
  OpenedMedia media("subs_srt.mkv");
  ASSERT_GT(media.open_result, 0);
  const int video = media.first_stream_of_type(0);
  // The video decoder is enabled on purpose, so that the first -1 below is about the kind of
  // decoder and not about a missing one.
  ASSERT_EQ(vexi_enable_decoder(media.ctx, video, nullptr, 0), 0);
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(vexi_decode_subtitle(media.ctx, video, data, 4, 0, 0), -1);  // not a subtitle decoder
  EXPECT_EQ(vexi_decode_subtitle(media.ctx, 9, data, 4, 0, 0), -1);
  EXPECT_EQ(vexi_decode_subtitle(nullptr, 1, data, 4, 0, 0), -1);
  EXPECT_EQ(vexi_prefetch_subtitle_cues(media.ctx, video), -1);
  double s, e;
  // No decode has succeeded, so no subtitle is held: the times answer -1, while the text below
  // answers a length of 0.
  EXPECT_EQ(vexi_get_subtitle_times(media.ctx, &s, &e), -1);
  char text[8];
  EXPECT_EQ(vexi_get_subtitle_text(media.ctx, text, sizeof(text)), 0);
}

}  // namespace
