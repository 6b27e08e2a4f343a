// vexi_open: builds the custom I/O and format contexts and opens the input, first with a quick
// probe (1 MiB, 1 s) and, when that leaves a stream undescribed, again with the full budget.
#include "avio_source.h"
#include "engine_context.h"
#include "engine_log.h"
#include "error_codes.h"
#include "supported_components.h"
#include "vexi_api.h"

namespace {

constexpr int64_t kQuickProbeBytes = 1048576;
constexpr int64_t kQuickProbeUs = 1000000;
constexpr int kQuickProbePackets = 64;
constexpr int64_t kFullProbeBytes = 10485760;
constexpr int64_t kFullProbeUs = 5000000;

// Custom I/O failures have their own codes (the -2/-3/-4 of the entry point).
constexpr int kNoIoBuffer = -2;
constexpr int kNoIoContext = -3;
constexpr int kNoFormatContext = -4;

struct ProbeBudget {
  int64_t bytes;
  int64_t duration_us;
  bool quick;
};

// Every stream described well enough that the quick probe can stand.
bool streams_described(const AVFormatContext& fmt) {
  if (fmt.nb_streams == 0) return false;
  bool has_media = false;
  for (unsigned i = 0; i < fmt.nb_streams; ++i) {
    const AVCodecParameters* par = fmt.streams[i]->codecpar;
    if (!par || par->codec_id == AV_CODEC_ID_NONE) return false;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (par->width <= 0 || par->height <= 0) return false;
      has_media = true;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (par->sample_rate <= 0) return false;
      has_media = true;
    }
  }
  return has_media;
}

int open_attempt(VexiContext& ctx, const ProbeBudget& budget) {
  ctx.read_position = 0;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return kNoIoBuffer;
  ctx.io = avio_alloc_context(buffer, kIoBufferSize, 0, &ctx, avio_read_packet, nullptr, avio_seek);
  if (!ctx.io) {
    av_free(buffer);
    return kNoIoContext;
  }
  ctx.io->seekable = AVIO_SEEKABLE_NORMAL;
  ctx.format = avformat_alloc_context();
  if (!ctx.format) return kNoFormatContext;
  AVFormatContext* fmt = ctx.format;
  fmt->pb = ctx.io;
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt->probesize = budget.bytes;
  fmt->max_analyze_duration = budget.duration_us;
  if (budget.quick) {
    fmt->max_probe_packets = kQuickProbePackets;
    fmt->fps_probe_size = 0;
  }
  // Only the formats and decoders of the WebAssembly build: both builds accept the same files.
  fmt->format_whitelist = av_strdup(kSupportedDemuxers);
  fmt->codec_whitelist = av_strdup(kSupportedDecoders);
  int ret = avformat_open_input(&ctx.format, nullptr, nullptr, nullptr);
  if (ret < 0) return ret;  // the format context is freed by FFmpeg on failure
  fmt = ctx.format;

  // One decoder thread for the probing decoders, as for every codec context of the engine. Their
  // pictures are thrown away (only the stream parameters are kept), so they skip the loop filter
  // (H.264 deblocking; VP9 ignores the option).
  std::vector<AVDictionary*> options(fmt->nb_streams, nullptr);
  for (auto& o : options) {
    av_dict_set(&o, "threads", "1", 0);
    av_dict_set(&o, "skip_loop_filter", "all", 0);
  }
  const int info = avformat_find_stream_info(fmt, options.empty() ? nullptr : options.data());
  for (auto& o : options) av_dict_free(&o);
  if (info < 0) VEXI_LOG(AV_LOG_WARNING, "avformat_find_stream_info failed: %d, continuing anyway\n", info);
  return 0;
}

}  // namespace

VEXI_API int vexi_open(VexiContext* ctx) {
  if (!ctx) return -1;
  close_input(*ctx);
  ctx->read_failed = false;

  int ret;
  if (ctx->probe_bytes > 0 || ctx->probe_us > 0) {
    ret = open_attempt(*ctx, {ctx->probe_bytes > 0 ? ctx->probe_bytes : kFullProbeBytes,
                              ctx->probe_us > 0 ? ctx->probe_us : kFullProbeUs, false});
  } else {
    ret = open_attempt(*ctx, {kQuickProbeBytes, kQuickProbeUs, true});
    // A failed source read is not a matter of budget: reading again would fail the same way.
    if (!ctx->read_failed && (ret < 0 || !streams_described(*ctx->format))) {
      VEXI_LOG(AV_LOG_INFO, "quick probe insufficient (ret %d), retrying with the full budget\n", ret);
      close_input(*ctx);
      ret = open_attempt(*ctx, {kFullProbeBytes, kFullProbeUs, false});
    }
  }
  if (ret >= 0 && ctx->format->nb_streams == 0) ret = AVERROR_INVALIDDATA;
  if (ret < 0) {
    close_input(*ctx);
    return ctx->read_failed ? normalize_error(AVERROR(EIO)) : normalize_error(ret);
  }
  sync_stream_table(*ctx);
  return static_cast<int>(ctx->format->nb_streams);
}
