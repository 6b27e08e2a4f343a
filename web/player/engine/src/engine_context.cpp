// Context life cycle and the per-context settings.
#include <new>

#include "engine_context.h"
#include "nal_units.h"
#include "vexi_api.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Both calls accept a null pointer and reset what they free, so streams that never had a decoder
// need no check.
void free_stream_state(StreamState& s) {
  avcodec_free_context(&s.decoder);
  swr_free(&s.resampler);
}

}  // namespace

// Appends only the missing entries, leaving open decoders in place. The vector may reallocate, so
// a StreamState pointer taken before a call that adds streams must not be used after it.
void sync_stream_table(VexiContext& ctx) {
  if (!ctx.format) return;
  for (size_t i = ctx.streams.size(); i < ctx.format->nb_streams; ++i) {
    const AVCodecParameters* par = ctx.format->streams[i]->codecpar;
    const NalConfig config = nal_config_from_extradata(par->codec_id, par->extradata, par->extradata_size);
    StreamState state;
    state.nal_length_size = config.length_size;
    state.hevc_temporal_layers = config.hevc_temporal_layers;
    ctx.streams.push_back(state);
  }
}

void close_input(VexiContext& ctx) {
  for (auto& s : ctx.streams) free_stream_state(s);
  ctx.streams.clear();
  avformat_close_input(&ctx.format);
  // Freed after the demuxer, which reads through it. avio_context_free leaves the buffer alone, so
  // that goes first, through the context's own pointer because FFmpeg may have replaced the
  // original allocation.
  if (ctx.io) {
    av_freep(&ctx.io->buffer);
    avio_context_free(&ctx.io);
  }
  // The file size, probe limits and downmix setting are left as they are and apply to the next
  // open.
  ctx.read_position = 0;
  ctx.resume = ReadResume{};
  ctx.encrypted = false;
  ctx.frame_stream = -1;
  ctx.audio.clear();
  ctx.batch.clear();
  ctx.batch_pts = 0;
  ctx.picture.release();
  ctx.subtitle.clear();
}

VEXI_API VexiContext* vexi_create() {
  auto* ctx = new (std::nothrow) VexiContext();
  if (!ctx) return nullptr;
  ctx->packet = av_packet_alloc();
  ctx->frame = av_frame_alloc();
  // vexi_destroy copes with either pointer being null, so a half-built context takes the normal
  // way out.
  if (!ctx->packet || !ctx->frame) {
    vexi_destroy(ctx);
    return nullptr;
  }
  return ctx;
}

VEXI_API void vexi_destroy(VexiContext* ctx) {
  if (!ctx) return;
  close_input(*ctx);
  av_packet_free(&ctx->packet);
  av_frame_free(&ctx->frame);
  delete ctx;
}

// The halves join into 64 bits: high 1 and low 0 make 4294967296. A value above INT64_MAX is
// stored as 0, meaning unknown.
VEXI_API int vexi_set_file_size(VexiContext* ctx, uint32_t size_low, uint32_t size_high) {
  if (!ctx) return -1;
  const uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
  ctx->file_size = size > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(size);
  return 0;
}

VEXI_API int vexi_set_probe_limits(VexiContext* ctx, int bytes, int milliseconds) {
  if (!ctx) return -1;
  ctx->probe_bytes = bytes > 0 ? bytes : 0;
  // Widened before multiplying, since milliseconds * 1000 overflows an int above about 2.1
  // million.
  ctx->probe_us = milliseconds > 0 ? static_cast<int64_t>(milliseconds) * 1000 : 0;
  return 0;
}

VEXI_API void vexi_set_log_level(int level) { av_log_set_level(level); }

VEXI_API int vexi_enable_audio_downmix(VexiContext* ctx, int on) {
  if (!ctx) return -1;
  ctx->downmix = on != 0;
  return 0;
}
