// The subtitle family: one packet decoded into the context's subtitle slot, its times, text and
// picture; read and freed by the page within one call sequence (none of these suspend).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine_context.h"
#include "error_codes.h"
#include "subtitle_text.h"
#include "subtitle_times.h"
#include "vexi_api.h"

namespace {

constexpr int kNoPacket = -2;
constexpr int kNoPacketData = -3;
constexpr int kImageBufferTooSmall = -2;
constexpr int kNoPalette = -3;
// A subtitle picture beyond these is refused (sizes are computed in 64 bits).
constexpr int64_t kMaxImageSide = 8192;
constexpr int64_t kMaxImageBytes = int64_t{64} << 20;

AVCodecContext* subtitle_decoder(VexiContext* ctx, int stream) {
  if (!ctx || !ctx->format || stream < 0 || static_cast<unsigned>(stream) >= ctx->format->nb_streams) return nullptr;
  sync_stream_table(*ctx);
  AVCodecContext* dec = ctx->streams[stream].decoder;
  return dec && dec->codec_type == AVMEDIA_TYPE_SUBTITLE ? dec : nullptr;
}

// The first picture area with pixels and a positive size, or null.
const AVSubtitleRect* picture_area(const AVSubtitle& sub) {
  for (unsigned i = 0; i < sub.num_rects; ++i) {
    const AVSubtitleRect* rect = sub.rects[i];
    if (rect && rect->type == SUBTITLE_BITMAP && rect->data[0] && rect->w > 0 && rect->h > 0) return rect;
  }
  return nullptr;
}

// Bytes of the RGBA picture of `rect`, or -1 when its sizes are out of bounds.
int64_t picture_bytes(const AVSubtitleRect& rect) {
  const int64_t w = rect.w;
  const int64_t h = rect.h;
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return -1;
  const int64_t bytes = w * h * 4;
  if (bytes > kMaxImageBytes) return -1;
  // Rows are read by their line size, which must hold a row of indices.
  if (rect.linesize[0] < rect.w) return -1;
  return bytes;
}

int64_t to_ticks(double seconds, AVRational time_base) {
  const double tb = av_q2d(time_base);
  if (!std::isfinite(seconds) || tb <= 0) return AV_NOPTS_VALUE;
  const double ticks = seconds / tb;
  if (std::fabs(ticks) >= 9.2e18) return AV_NOPTS_VALUE;
  return static_cast<int64_t>(std::llround(ticks));
}

}  // namespace

VEXI_API int vexi_decode_subtitle(VexiContext* ctx, int stream, const uint8_t* data, int size, double time,
                                  double duration) {
  AVCodecContext* dec = subtitle_decoder(ctx, stream);
  if (!dec || size < 0 || (size > 0 && !data)) return -1;
  SubtitleSlot& slot = ctx->subtitle;
  slot.free_subtitle();
  const AVStream& st = *ctx->format->streams[stream];
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return kNoPacket;
  if (av_new_packet(pkt, size) < 0) {
    av_packet_free(&pkt);
    return kNoPacketData;
  }
  if (size > 0) std::memcpy(pkt->data, data, static_cast<size_t>(size));
  // A time of exactly 0 is a real timestamp (the first cue of many files starts there).
  const bool has_time = std::isfinite(time) && time >= 0;
  if (has_time) pkt->pts = pkt->dts = to_ticks(time, st.time_base);
  const bool has_duration = std::isfinite(duration) && duration > 0;
  if (has_duration) pkt->duration = to_ticks(duration, st.time_base);

  int got = 0;
  AVSubtitle sub{};
  const int ret = avcodec_decode_subtitle2(dec, &sub, &got, pkt);
  av_packet_free(&pkt);
  if (ret < 0) {
    if (got) avsubtitle_free(&sub);
    return normalize_error(ret);
  }
  if (!got) return kVexiTryAgain;
  slot.subtitle = sub;
  slot.present = true;
  slot.packet_duration = has_duration ? duration : 0;
  if (has_time) {
    slot.has_time = true;
    slot.time = time;
  } else if (sub.pts != AV_NOPTS_VALUE) {
    slot.has_time = true;
    slot.time = static_cast<double>(sub.pts) / AV_TIME_BASE;
  }
  return 0;
}

VEXI_API int vexi_get_subtitle_times(VexiContext* ctx, double* start, double* end) {
  if (!ctx || !start || !end || !ctx->subtitle.present || !ctx->subtitle.has_time) return -1;
  const SubtitleSlot& slot = ctx->subtitle;
  const CueTimes times = decoded_cue_times(slot.time, slot.subtitle, slot.packet_duration);
  *start = times.start;
  *end = times.end;
  return 0;
}

VEXI_API int vexi_get_subtitle_text(VexiContext* ctx, char* buffer, int size) {
  if (!ctx || !buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (!ctx->subtitle.present) return 0;
  const std::string text = subtitle_text(ctx->subtitle.subtitle);
  const size_t copied = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}

VEXI_API int vexi_get_subtitle_image_info(VexiContext* ctx, int* width, int* height, int* x, int* y) {
  if (!ctx || !width || !height || !x || !y || !ctx->subtitle.present) return -1;
  const AVSubtitleRect* rect = picture_area(ctx->subtitle.subtitle);
  if (!rect || picture_bytes(*rect) < 0) return -1;
  *width = rect->w;
  *height = rect->h;
  *x = rect->x;
  *y = rect->y;
  return 0;
}

VEXI_API int vexi_get_subtitle_image_data(VexiContext* ctx, uint8_t* buffer, int size) {
  if (!ctx || !buffer || size < 0 || !ctx->subtitle.present) return -1;
  const AVSubtitleRect* rect = picture_area(ctx->subtitle.subtitle);
  if (!rect) return -1;
  const int64_t bytes = picture_bytes(*rect);
  if (bytes < 0) return -1;
  if (bytes > size) return kImageBufferTooSmall;
  if (!rect->data[1] || rect->nb_colors <= 0) return kNoPalette;
  const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
  const int last_colour = std::min(rect->nb_colors, 256) - 1;
  uint8_t* out = buffer;
  for (int row = 0; row < rect->h; ++row) {
    const uint8_t* indices = rect->data[0] + static_cast<int64_t>(row) * rect->linesize[0];
    for (int col = 0; col < rect->w; ++col) {
      // Palette entries: blue in the low byte, then green, red, alpha.
      const uint32_t colour = palette[std::min<int>(indices[col], last_colour)];
      out[0] = static_cast<uint8_t>(colour >> 16);
      out[1] = static_cast<uint8_t>(colour >> 8);
      out[2] = static_cast<uint8_t>(colour);
      out[3] = static_cast<uint8_t>(colour >> 24);
      out += 4;
    }
  }
  return static_cast<int>(bytes);
}

VEXI_API void vexi_free_subtitle(VexiContext* ctx) {
  if (ctx) ctx->subtitle.free_subtitle();
}
