// vexi_decode_audio_batch: many audio packets through one stream's decoder in one call, their
// converted frames concatenated into one output.
#include "audio_convert.h"
#include "engine_context.h"
#include "error_codes.h"
#include "vexi_api.h"

namespace {

// Appends every frame the decoder has ready to the batch output.
void drain_into_batch(VexiContext& ctx, int stream) {
  while (vexi_receive_frame(&ctx, stream) == 0) {
    const AudioPlanes& frame = ctx.audio;
    if (frame.samples <= 0) continue;
    AudioPlanes& batch = ctx.batch;
    if (batch.channels == 0) {
      const double pts = vexi_get_frame_pts(&ctx, stream);
      ctx.batch_pts = pts >= 0 ? pts : 0;
      batch.channels = frame.channels;
      batch.sample_rate = frame.sample_rate;
      batch.planes.resize(static_cast<size_t>(frame.channels));
    } else if (frame.channels != batch.channels || frame.sample_rate != batch.sample_rate) {
      continue;  // a frame of another shape than the first is left out
    }
    for (int c = 0; c < frame.channels; ++c) {
      batch.planes[c].insert(batch.planes[c].end(), frame.planes[c].begin(), frame.planes[c].begin() + frame.samples);
    }
    batch.samples += frame.samples;
  }
}

}  // namespace

VEXI_API int vexi_decode_audio_batch(VexiContext* ctx, int stream, const uint8_t* data, const int32_t* sizes,
                                     const double* pts, int count) {
  if (!ctx || !ctx->format || !data || !sizes || !pts || count <= 0) return -1;
  if (stream < 0 || static_cast<unsigned>(stream) >= ctx->format->nb_streams) return -1;
  sync_stream_table(*ctx);
  if (!ctx->streams[stream].decoder) return -1;
  for (int i = 0; i < count; ++i) {
    if (sizes[i] < 0) return -1;
  }
  ctx->batch.clear();
  ctx->batch_pts = 0;
  int64_t offset = 0;
  int consumed = 0;
  for (int i = 0; i < count; ++i) {
    // An empty entry is refused like a bad packet: sent alone it would end the stream.
    int ret = sizes[i] == 0 ? -1 : vexi_send_packet(ctx, stream, data + offset, sizes[i], pts[i], pts[i], 1);
    if (ret == kVexiTryAgain) {
      drain_into_batch(*ctx, stream);
      ret = vexi_send_packet(ctx, stream, data + offset, sizes[i], pts[i], pts[i], 1);
    }
    if (ret < 0) {
      if (i == 0) return ret;
      break;
    }
    drain_into_batch(*ctx, stream);
    offset += sizes[i];
    ++consumed;
  }
  return consumed;
}

VEXI_API int vexi_audio_batch_samples(VexiContext* ctx) { return ctx ? ctx->batch.samples : 0; }
VEXI_API int vexi_audio_batch_channels(VexiContext* ctx) { return ctx ? ctx->batch.channels : 0; }
VEXI_API int vexi_audio_batch_sample_rate(VexiContext* ctx) { return ctx ? ctx->batch.sample_rate : 0; }
VEXI_API double vexi_audio_batch_pts(VexiContext* ctx) { return ctx ? ctx->batch_pts : 0; }

VEXI_API const float* vexi_audio_batch_plane(VexiContext* ctx, int channel) {
  if (!ctx || channel < 0 || channel >= ctx->batch.channels || ctx->batch.samples <= 0) return nullptr;
  return ctx->batch.planes[channel].data();
}
