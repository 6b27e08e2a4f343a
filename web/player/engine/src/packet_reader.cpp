// vexi_read_frame: the next packet of any stream in file order, copied into the caller's buffer
// with its record; and vexi_set_stream_discard.
#include <cstring>

#include "av1_delimiter.h"
#include "engine_context.h"
#include "error_codes.h"
#include "nal_units.h"
#include "packet_times.h"
#include "vexi_api.h"

namespace {

// Back to the last packet handed out after a failed source read; -1 while the source still fails.
int resume_after_failed_read(VexiContext& ctx) {
  ReadResume& r = ctx.resume;
  AVFormatContext* fmt = ctx.format;
  ctx.read_failed = false;
  int ret;
  if (r.stream >= 0) {
    ret = av_seek_frame(fmt, r.stream, r.timestamp, AVSEEK_FLAG_BACKWARD);
  } else {
    // Nothing handed out since the last open or seek: that seek again.
    ret = seek_media(ctx, r.seek_seconds, r.seek_stream, r.seek_flags);
  }
  if (fmt->pb) {
    fmt->pb->eof_reached = 0;
    fmt->pb->error = 0;
  }
  if (ctx.read_failed) return -1;
  r.pending = false;
  // A demuxer that cannot go back goes on from where it is.
  r.skipping = ret >= 0 && (r.stream >= 0 || r.pos >= 0);
  r.skip_at_pos = r.at_pos;
  return 0;
}

// Whether a packet read after going back was handed out before.
bool handed_out_before(ReadResume& r, const AVPacket& pkt) {
  if (!r.skipping) return false;
  if (r.pos >= 0 && pkt.pos >= 0) {
    if (pkt.pos < r.pos) return true;
    if (pkt.pos == r.pos && r.skip_at_pos > 0) {
      --r.skip_at_pos;
      return true;
    }
    r.skipping = false;
    return false;
  }
  // Without byte positions: up to the last packet's time on its own stream.
  if (pkt.stream_index != r.stream) return false;
  const int64_t ts = pkt.dts != AV_NOPTS_VALUE ? pkt.dts : pkt.pts;
  if (ts != AV_NOPTS_VALUE && r.timestamp != AV_NOPTS_VALUE && ts <= r.timestamp) return true;
  r.skipping = false;
  return false;
}

void remember_handed_out(ReadResume& r, const AVPacket& pkt) {
  if (pkt.pos >= 0 && pkt.pos == r.pos) {
    ++r.at_pos;
  } else {
    r.pos = pkt.pos;
    r.at_pos = 1;
  }
  const int64_t ts = pkt.dts != AV_NOPTS_VALUE ? pkt.dts : pkt.pts;
  if (ts != AV_NOPTS_VALUE) {
    r.stream = pkt.stream_index;
    r.timestamp = ts;
  }
}

}  // namespace

VEXI_API int vexi_read_frame(VexiContext* ctx, PacketInfoRecord* record, uint8_t* buffer, int size) {
  if (!ctx || !ctx->format || !record || !buffer || size <= 0) return -1;
  std::memset(record, 0, sizeof(*record));
  AVPacket* pkt = ctx->packet;
  // Every read after a failed one asks the source again (FFmpeg's I/O error would answer alone).
  if ((ctx->resume.pending || (ctx->format->pb && ctx->format->pb->error)) && resume_after_failed_read(*ctx) < 0) {
    return -1;
  }
  ctx->read_failed = false;
  for (;;) {
    const int ret = av_read_frame(ctx->format, pkt);
    // A failed source read is an error, even where the demuxer reports it as the end of the file.
    if (ctx->read_failed) {
      av_packet_unref(pkt);
      ctx->resume.pending = true;
      return -1;
    }
    if (ret == AVERROR_EOF) return 0;
    if (ret < 0) return normalize_error(ret);
    // An empty packet would read as the end of the file; a discarded stream's packet may still
    // come from the demuxer's queue: take the next one.
    if (pkt->size > 0 && ctx->format->streams[pkt->stream_index]->discard < AVDISCARD_ALL &&
        !handed_out_before(ctx->resume, *pkt)) {
      break;
    }
    av_packet_unref(pkt);
  }
  if (av_packet_get_side_data(pkt, AV_PKT_DATA_ENCRYPTION_INFO, nullptr)) ctx->encrypted = true;
  remember_handed_out(ctx->resume, *pkt);
  sync_stream_table(*ctx);

  const AVStream& st = *ctx->format->streams[pkt->stream_index];
  const StreamState& state = ctx->streams[pkt->stream_index];
  if (pkt->size > size) {
    av_packet_unref(pkt);
    return kVexiPacketTooLarge;
  }
  const int64_t room = static_cast<int64_t>(size) - pkt->size;
  const bool add_delimiter = st.codecpar->codec_id == AV_CODEC_ID_AV1 &&
                             !starts_with_temporal_delimiter(pkt->data, pkt->size) && room >= 2;
  int written = 0;
  if (add_delimiter) {
    std::memcpy(buffer, kAv1TemporalDelimiter, sizeof(kAv1TemporalDelimiter));
    written = 2;
  }
  std::memcpy(buffer + written, pkt->data, static_cast<size_t>(pkt->size));
  written += pkt->size;
  // FFmpeg's input padding behind the packet, as far as the buffer reaches.
  const int64_t padding = static_cast<int64_t>(size) - written;
  std::memset(buffer + written, 0, static_cast<size_t>(padding < AV_INPUT_BUFFER_PADDING_SIZE ? padding : AV_INPUT_BUFFER_PADDING_SIZE));

  const bool keyframe = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
  const NalConfig config{state.nal_length_size, state.hevc_temporal_layers};
  const PacketFlags flags = packet_flags(st.codecpar->codec_id, pkt->data, static_cast<size_t>(pkt->size), keyframe,
                                         (pkt->flags & AV_PKT_FLAG_DISPOSABLE) != 0, config);
  const PacketTimes times = packet_times(st, *pkt);
  record->streamIndex = pkt->stream_index;
  record->keyframe = keyframe ? 1 : 0;
  record->pts = times.pts;
  record->dts = times.dts;
  record->duration = times.duration;
  record->size = written;
  record->isIdr = flags.is_idr ? 1 : 0;
  record->isRasl = flags.is_rasl ? 1 : 0;
  record->disposable = flags.disposable ? 1 : 0;
  av_packet_unref(pkt);
  return written;
}

VEXI_API int vexi_set_stream_discard(VexiContext* ctx, int stream, int on) {
  if (!ctx || !ctx->format || stream < 0 || static_cast<unsigned>(stream) >= ctx->format->nb_streams) return -1;
  ctx->format->streams[stream]->discard = on ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
  return 0;
}
