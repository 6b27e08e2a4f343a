// vexi_scan_duration: a duration for containers that state none, from the packets' end times.
#include <chrono>

#include "engine_context.h"
#include "vexi_api.h"

namespace {

constexpr int kPacketsPerBudgetCheck = 256;

}  // namespace

VEXI_API double vexi_scan_duration(VexiContext* ctx, int budget_ms) {
  if (!ctx || !ctx->format) return -1;
  AVFormatContext* fmt = ctx->format;
  AVPacket* pkt = ctx->packet;
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::milliseconds(budget_ms > 0 ? budget_ms : 0);
  double largest = -1;
  bool reached_end = false;
  for (int64_t count = 1;; ++count) {
    ctx->read_failed = false;
    if (av_read_frame(fmt, pkt) < 0) {
      reached_end = true;  // the end of the file, or a read error: what was seen stands
      break;
    }
    if (pkt->stream_index >= 0 && static_cast<unsigned>(pkt->stream_index) < fmt->nb_streams) {
      const AVStream& st = *fmt->streams[pkt->stream_index];
      const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (ts != AV_NOPTS_VALUE) {
        const int64_t end = ts + (pkt->duration > 0 ? pkt->duration : 0);
        const double seconds = static_cast<double>(end) * av_q2d(st.time_base);
        if (seconds > largest) largest = seconds;
      }
    }
    av_packet_unref(pkt);
    if (count % kPacketsPerBudgetCheck == 0 && std::chrono::steady_clock::now() - start >= budget) break;
  }
  av_packet_unref(pkt);
  // The scan never consumes the medium: when no seek brings the demuxer back, its input is reset
  // to the first byte (raw streams without an index).
  if (av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(fmt, -1, INT64_MIN, 0, INT64_MAX, 0) < 0 &&
      av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) < 0 && fmt->pb) {
    avformat_flush(fmt);
    avio_seek(fmt->pb, 0, SEEK_SET);
  }
  if (fmt->pb) {
    fmt->pb->eof_reached = 0;
    fmt->pb->error = 0;
  }
  ctx->read_failed = false;
  ctx->resume = ReadResume{};  // reading starts at the beginning again
  return reached_end && largest > 0 ? largest : -1;
}
