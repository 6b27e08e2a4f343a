// vexi_read_frame: the next packet of any stream in file order, copied into the caller's buffer
// with its record; and vexi_set_stream_discard.
#include <cstring>

#include "engine_context.h"
#include "error_codes.h"
#include "nal_units.h"
#include "packet_times.h"
#include "vexi_api.h"

namespace {

// An AV1 temporal-delimiter unit: OBU type 2 in bits 3-6 of the first byte.
bool starts_with_temporal_delimiter(const uint8_t* data, int size) {
  return size > 0 && ((data[0] >> 3) & 0xf) == 2;
}

constexpr uint8_t kTemporalDelimiter[2] = {0x12, 0x00};

}  // namespace

VEXI_API int vexi_read_frame(VexiContext* ctx, PacketInfoRecord* record, uint8_t* buffer, int size) {
  if (!ctx || !ctx->format || !record || !buffer || size <= 0) return -1;
  std::memset(record, 0, sizeof(*record));
  AVPacket* pkt = ctx->packet;
  ctx->read_failed = false;
  for (;;) {
    const int ret = av_read_frame(ctx->format, pkt);
    // A failed source read is an error, even where the demuxer reports it as the end of the file.
    if (ctx->read_failed) {
      av_packet_unref(pkt);
      return -1;
    }
    if (ret == AVERROR_EOF) return 0;
    if (ret < 0) return normalize_error(ret);
    // An empty packet would read as the end of the file; a discarded stream's packet may still
    // come from the demuxer's queue: take the next one.
    if (pkt->size > 0 && ctx->format->streams[pkt->stream_index]->discard < AVDISCARD_ALL) break;
    av_packet_unref(pkt);
  }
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
    std::memcpy(buffer, kTemporalDelimiter, sizeof(kTemporalDelimiter));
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
