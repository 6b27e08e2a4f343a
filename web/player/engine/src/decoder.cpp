// The decode family: one FFmpeg decoder per stream, fed packets by the page; audio frames are
// converted as they are received.
#include <cmath>
#include <cstring>

#include "audio_convert.h"
#include "decoder_lookup.h"
#include "decoder_threads.h"
#include "engine_context.h"
#include "engine_log.h"
#include "error_codes.h"
#include "vexi_api.h"

namespace {

constexpr int kNoDecoder = -2;
constexpr int kNoDecoderContext = -3;
constexpr int kParametersNotApplied = -4;
constexpr int kOpenFailed = -5;
// Configuration data from the page larger than this is refused.
constexpr int kMaxExtradata = 16 * 1024 * 1024;

StreamState* stream_state(VexiContext* ctx, int stream) {
  if (!ctx || !ctx->format || stream < 0 || static_cast<unsigned>(stream) >= ctx->format->nb_streams) return nullptr;
  sync_stream_table(*ctx);
  return &ctx->streams[stream];
}

int64_t to_stream_ticks(double seconds, const AVStream& st) {
  const double tb = av_q2d(st.time_base);
  if (!std::isfinite(seconds) || tb <= 0) return AV_NOPTS_VALUE;
  const double ticks = seconds / tb;
  if (ticks >= 9.2e18 || ticks <= -9.2e18) return AV_NOPTS_VALUE;
  return static_cast<int64_t>(std::llround(ticks));
}

AVDiscard skip_mode(int mode) {
  switch (mode) {
    case 1: return AVDISCARD_NONREF;
    case 2: return AVDISCARD_BIDIR;
    case 3: return AVDISCARD_NONINTRA;
    case 4: return AVDISCARD_NONKEY;
    default: return AVDISCARD_DEFAULT;
  }
}

// A decoder for the stream, opened with `threads` threads; 0 and `*out` set, or an error code.
int open_decoder(const AVCodec* codec, const AVStream& st, const uint8_t* extradata, int length, int threads,
                 AVCodecContext** out) {
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  if (!dec) return kNoDecoderContext;
  if (avcodec_parameters_to_context(dec, st.codecpar) < 0) {
    avcodec_free_context(&dec);
    return kParametersNotApplied;
  }
  // The page's configuration data only stands in for a stream that has none of its own.
  if (length > 0 && (!dec->extradata || dec->extradata_size <= 0)) {
    av_freep(&dec->extradata);
    dec->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!dec->extradata) {
      avcodec_free_context(&dec);
      return kParametersNotApplied;
    }
    std::memcpy(dec->extradata, extradata, static_cast<size_t>(length));
    dec->extradata_size = length;
  }
  dec->pkt_timebase = st.time_base;
  dec->thread_count = threads;  // with 1, dav1d starts no threads either
  if (avcodec_open2(dec, codec, nullptr) < 0) {
    avcodec_free_context(&dec);
    return kOpenFailed;
  }
  *out = dec;
  return 0;
}

}  // namespace

VEXI_API int vexi_enable_decoder(VexiContext* ctx, int stream, const uint8_t* extradata, int length) {
  StreamState* s = stream_state(ctx, stream);
  if (!s || length < 0 || length > kMaxExtradata || (length > 0 && !extradata)) return -1;
  // Enabling an enabled decoder rebuilds it: the page does so to recover a broken decoder, which
  // a flush would not reset.
  if (s->decoder) {
    avcodec_free_context(&s->decoder);
    swr_free(&s->resampler);
    if (ctx->frame_stream == stream) {
      av_frame_unref(ctx->frame);
      ctx->frame_stream = -1;
      ctx->audio.clear();
    }
  }
  const AVStream& st = *ctx->format->streams[stream];
  const AVCodec* codec = find_supported_decoder(st.codecpar->codec_id);
  if (!codec) return kNoDecoder;
  // Video decodes on the runtime's prepared threads where the build has them; a decoder that
  // cannot start its threads (the pool is taken) decodes on the calling thread instead.
  const int threads = st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? video_decoder_threads() : 1;
  AVCodecContext* dec = nullptr;
  int opened = open_decoder(codec, st, extradata, length, threads, &dec);
  if (opened == kOpenFailed && threads > 1) {
    VEXI_LOG(AV_LOG_WARNING, "decoder for stream %d did not open with %d threads; using one\n", stream, threads);
    opened = open_decoder(codec, st, extradata, length, 1, &dec);
  }
  if (opened < 0) return opened;
  s->decoder = dec;
  s->drained = false;
  return 0;
}

VEXI_API int vexi_send_packet(VexiContext* ctx, int stream, const uint8_t* data, int length, double pts, double dts,
                              int keyframe) {
  StreamState* s = stream_state(ctx, stream);
  if (!s || !s->decoder || length < 0 || (length > 0 && !data)) return -1;
  // The empty packet marks the end of the stream: the decoder hands out the frames it still holds
  // (a one-frame clip's only picture among them), then answers end of file.
  if (length == 0) {
    if (s->drained) return 0;
    s->drained = true;
    return normalize_error(avcodec_send_packet(s->decoder, nullptr));
  }
  // A drained decoder takes packets again from a clean state (a loop or a seek after the end).
  if (s->drained) {
    avcodec_flush_buffers(s->decoder);
    s->drained = false;
  }
  const AVStream& st = *ctx->format->streams[stream];
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return normalize_error(AVERROR(ENOMEM));
  // av_new_packet adds FFmpeg's zeroed input padding behind the bytes.
  if (av_new_packet(pkt, length) < 0) {
    av_packet_free(&pkt);
    return normalize_error(AVERROR(ENOMEM));
  }
  std::memcpy(pkt->data, data, static_cast<size_t>(length));
  pkt->pts = to_stream_ticks(pts, st);
  pkt->dts = to_stream_ticks(dts, st);
  if (keyframe) pkt->flags |= AV_PKT_FLAG_KEY;
  const int ret = avcodec_send_packet(s->decoder, pkt);
  av_packet_free(&pkt);
  return normalize_error(ret);
}

VEXI_API int vexi_receive_frame(VexiContext* ctx, int stream) {
  StreamState* s = stream_state(ctx, stream);
  if (!s || !s->decoder) return -1;
  for (;;) {
    av_frame_unref(ctx->frame);
    ctx->frame_stream = -1;
    ctx->audio.clear();
    const int ret = avcodec_receive_frame(s->decoder, ctx->frame);
    if (ret < 0) return normalize_error(ret);
    // An audio frame whose conversion fails is lost (the converter logged why) and skipped: the
    // page never gets a frame without samples.
    if (s->decoder->codec_type == AVMEDIA_TYPE_AUDIO &&
        (!convert_audio_frame(*s, ctx->downmix, *ctx->frame, ctx->audio, false) || ctx->audio.samples <= 0)) {
      continue;
    }
    ctx->frame_stream = stream;
    return 0;
  }
}

VEXI_API int vexi_flush_decoder(VexiContext* ctx, int stream) {
  StreamState* s = stream_state(ctx, stream);
  if (!s || !s->decoder) return -1;
  avcodec_flush_buffers(s->decoder);
  s->drained = false;
  return 0;
}

VEXI_API int vexi_set_skip_frame(VexiContext* ctx, int stream, int mode) {
  StreamState* s = stream_state(ctx, stream);
  if (!s || !s->decoder) return -1;
  s->decoder->skip_frame = skip_mode(mode);
  return 0;
}

VEXI_API double vexi_get_frame_pts(VexiContext* ctx, int stream) {
  if (!ctx || !ctx->format || stream != ctx->frame_stream || stream < 0) return -1;
  const AVFrame& f = *ctx->frame;
  const int64_t ts = f.pts != AV_NOPTS_VALUE ? f.pts : f.pkt_dts;
  if (ts == AV_NOPTS_VALUE) return -1;
  return static_cast<double>(ts) * av_q2d(ctx->format->streams[stream]->time_base);
}

VEXI_API int vexi_get_frame_samples(VexiContext* ctx) { return ctx ? ctx->audio.samples : 0; }
VEXI_API int vexi_get_frame_channels(VexiContext* ctx) { return ctx ? ctx->audio.channels : 0; }
VEXI_API int vexi_get_frame_sample_rate(VexiContext* ctx) { return ctx ? ctx->audio.sample_rate : 0; }

VEXI_API const float* vexi_get_frame_data(VexiContext* ctx, int channel) {
  // One entry point for both kinds: for a video frame, the bytes of plane `channel`.
  if (ctx && has_video_frame(*ctx)) return reinterpret_cast<const float*>(video_frame_plane(*ctx, channel));
  if (!ctx || channel < 0 || channel >= ctx->audio.channels || ctx->audio.samples <= 0) return nullptr;
  return ctx->audio.planes[channel].data();
}
