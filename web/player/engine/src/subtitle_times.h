// When a decoded subtitle is shown: from its timestamp and display times, with estimates where
// the stream gives no usable end.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

struct CueTimes {
  double start = 0;
  double end = 0;
};

// `time` = the subtitle's timestamp in seconds, `packet_duration` its packet's (0 = none).
CueTimes decoded_cue_times(double time, const AVSubtitle& sub, double packet_duration);
// The prefetch's rule: the packet's duration, replaced by the display end when that is
// between 0.1 and 60 s; at least 0.3 s.
CueTimes prefetched_cue_times(double time, const AVSubtitle& sub, double packet_duration);
