/*
 * Scales integer timestamps by the time base, so 180000 at 1/90000 becomes 2 seconds, and settles
 * pts first because dts falls back on it.
 */
#include "packet_times.h"

PacketTimes packet_times(const AVStream& st, const AVPacket& pkt) {
  PacketTimes t;
  const double tb = av_q2d(st.time_base);
  if (pkt.pts != AV_NOPTS_VALUE) {
    t.pts = static_cast<double>(pkt.pts) * tb;
  } else if (pkt.dts != AV_NOPTS_VALUE) {
    t.pts = static_cast<double>(pkt.dts) * tb;
  }
  t.dts = pkt.dts != AV_NOPTS_VALUE ? static_cast<double>(pkt.dts) * tb : t.pts;
  if (pkt.duration > 0) {
    t.duration = static_cast<double>(pkt.duration) * tb;
  } else if (st.avg_frame_rate.num > 0 && st.avg_frame_rate.den > 0) {
    // The rate is inverted: 30000/1001 frames per second gives 1001/30000, about 0.033 s.
    t.duration = static_cast<double>(st.avg_frame_rate.den) / st.avg_frame_rate.num;
  }
  return t;
}
