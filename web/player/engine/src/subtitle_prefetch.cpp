// Prefetching every cue of a text subtitle stream in one pass over the file (suspends: it reads
// through the host). The pass is bounded in cues and text bytes.

#include "engine_context.h"
#include "error_codes.h"
#include "subtitle_text.h"
#include "subtitle_times.h"
#include "text_copy.h"
#include "vexi_api.h"

namespace {

constexpr size_t kMaxCues = 65536;
constexpr size_t kMaxTextBytes = size_t{32} << 20;
constexpr size_t kCueTextLimit = 8192 - 1;

// The upper bound equals the target, so the first attempt may land at or before the start but not
// past it; the plainer backward seek runs only if that fails.
void seek_to_start(AVFormatContext& fmt) {
  const int64_t start = fmt.start_time != AV_NOPTS_VALUE ? fmt.start_time : 0;
  if (avformat_seek_file(&fmt, -1, INT64_MIN, start, start, 0) < 0) av_seek_frame(&fmt, -1, start, AVSEEK_FLAG_BACKWARD);
}

}  // namespace

// Returns the number of cues stored, or a negative value on failure. The pass moves the shared
// demuxer position and does not put it back, so reading on from the earlier place needs a new
// seek.
VEXI_API int vexi_prefetch_subtitle_cues(VexiContext* ctx, int stream) {
  if (!ctx || !ctx->format || stream < 0 || static_cast<unsigned>(stream) >= ctx->format->nb_streams) return -1;
  sync_stream_table(*ctx);
  AVCodecContext* dec = ctx->streams[stream].decoder;
  if (!dec || dec->codec_type != AVMEDIA_TYPE_SUBTITLE) return -1;
  const AVCodecDescriptor* desc = avcodec_descriptor_get(dec->codec_id);
  // Picture subtitles are refused, as they have no text to collect.
  if (!desc || !(desc->props & AV_CODEC_PROP_TEXT_SUB)) return -1;

  std::vector<PrefetchedCue>& cues = ctx->subtitle.cues;
  cues.clear();
  AVFormatContext& fmt = *ctx->format;
  const AVStream& st = *fmt.streams[stream];
  ctx->read_failed = false;
  seek_to_start(fmt);
  AVPacket* pkt = ctx->packet;
  size_t text_bytes = 0;
  int result = 0;
  // Both limits are tested before a packet is read, so the last cue may carry the text total past
  // its limit by less than one cue's maximum of 8191 bytes.
  while (cues.size() < kMaxCues && text_bytes < kMaxTextBytes) {
    const int ret = av_read_frame(&fmt, pkt);
    // Tested before the return code, so that a failed host read is not mistaken for the end of the
    // file and a partial list reported as complete.
    if (ctx->read_failed) {
      av_packet_unref(pkt);
      result = -1;
      break;
    }
    if (ret == AVERROR_EOF) break;
    if (ret < 0) {
      result = normalize_error(ret);
      break;
    }
    if (pkt->stream_index != stream || pkt->size <= 0) {
      av_packet_unref(pkt);
      continue;
    }
    const double tb = av_q2d(st.time_base);
    const double start = pkt->pts != AV_NOPTS_VALUE ? static_cast<double>(pkt->pts) * tb : 0;
    const double duration = pkt->duration > 0 ? static_cast<double>(pkt->duration) * tb : 0;
    AVSubtitle sub{};
    int got = 0;
    const int decoded = avcodec_decode_subtitle2(dec, &sub, &got, pkt);
    av_packet_unref(pkt);
    // A packet that does not decode, or yields nothing, costs only its own cue.
    if (decoded < 0 || !got) continue;
    std::string text = subtitle_text(sub);
    text.resize(utf8_prefix_length(text.data(), text.size(), kCueTextLimit));
    // The times are worked out from the decoded subtitle, so this must come before it is freed.
    const CueTimes times = prefetched_cue_times(start, sub, duration);
    avsubtitle_free(&sub);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    text_bytes += text.size();
    cues.push_back(PrefetchedCue{times.start, times.end, std::move(text)});
  }
  // The same decoder serves vexi_decode_subtitle, so state left by this pass is dropped, after a
  // failure too.
  avcodec_flush_buffers(dec);
  if (result < 0) {
    // All or nothing: cues gathered before an error are discarded.
    cues.clear();
    return result;
  }
  return static_cast<int>(cues.size());
}

VEXI_API int vexi_get_prefetched_cue_count(VexiContext* ctx) {
  return ctx ? static_cast<int>(ctx->subtitle.cues.size()) : 0;
}

VEXI_API int vexi_get_prefetched_cue(VexiContext* ctx, int index, double* start, double* end, char* buffer, int size) {
  if (!ctx || index < 0 || static_cast<size_t>(index) >= ctx->subtitle.cues.size() || !start || !end || !buffer ||
      size <= 0) {
    return -1;
  }
  const PrefetchedCue& cue = ctx->subtitle.cues[static_cast<size_t>(index)];
  *start = cue.start;
  *end = cue.end;
  return copy_text(cue.text.c_str(), buffer, size);
}

// Also asks for the list's memory back, whereas the clear at the start of a prefetch keeps it for
// refilling.
VEXI_API void vexi_clear_prefetched_cues(VexiContext* ctx) {
  if (!ctx) return;
  ctx->subtitle.cues.clear();
  ctx->subtitle.cues.shrink_to_fit();
}
