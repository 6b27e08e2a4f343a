/*
 * Turns a decoded subtitle's display times, which are milliseconds relative to its timestamp, into
 * absolute start and end seconds. One rule trusts a plausible display end and otherwise estimates
 * from the packet duration, then from text length, then 2 s. The other is simpler: it starts at
 * the timestamp itself and never looks at the text.
 */
#include "subtitle_times.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double kMaxDisplaySpan = 3600;
constexpr double kMinShown = 0.3;
constexpr double kMaxShown = 10;
constexpr double kMinEstimate = 0.8;
constexpr double kSecondsPerCharacter = 0.1;

// Seconds for the first area's plain text (0.1 s a character within 1.5-5 s), 0 when it has none.
double reading_time(const AVSubtitle& sub) {
  if (sub.num_rects == 0 || !sub.rects[0] || sub.rects[0]->type != SUBTITLE_TEXT || !sub.rects[0]->text) return 0;
  const size_t length = std::strlen(sub.rects[0]->text);
  if (length == 0) return 0;
  return std::clamp(static_cast<double>(length) * kSecondsPerCharacter, 1.5, 5.0);
}

}  // namespace

CueTimes decoded_cue_times(double time, const AVSubtitle& sub, double packet_duration) {
  CueTimes t;
  t.start = time + sub.start_display_time / 1000.0;
  const double end = time + sub.end_display_time / 1000.0;
  // An end_display_time of UINT32_MAX is about 4.29 million seconds, so it fails the one-hour test
  // and is estimated instead. A usable end 0.1 s after the start is stretched to 0.3 s, and one 20
  // s after is cut to 10 s.
  if (end > t.start && end - t.start <= kMaxDisplaySpan) {
    t.end = std::clamp(end, t.start + kMinShown, t.start + kMaxShown);
    return t;
  }
  double estimate = packet_duration > 0 ? packet_duration : reading_time(sub);
  if (estimate <= 0) estimate = 2;
  t.end = t.start + std::clamp(estimate, kMinEstimate, kMaxShown);
  return t;
}

CueTimes prefetched_cue_times(double time, const AVSubtitle& sub, double packet_duration) {
  CueTimes t;
  t.start = time;
  double duration = packet_duration > 0 ? packet_duration : 0;
  const double display_end = sub.end_display_time / 1000.0;
  if (display_end > 0.1 && display_end < 60) duration = display_end;
  t.end = time + std::max(duration, kMinShown);
  return t;
}
