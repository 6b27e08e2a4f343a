// The subtitle state of a context: the one decoded subtitle (freed before the next decode) and
// the cues of the last prefetch.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct PrefetchedCue {
  double start = 0;
  double end = 0;
  std::string text;
};

class SubtitleSlot {
 public:
  SubtitleSlot() = default;
  SubtitleSlot(const SubtitleSlot&) = delete;
  SubtitleSlot& operator=(const SubtitleSlot&) = delete;
  ~SubtitleSlot() { clear(); }

  AVSubtitle subtitle{};
  bool present = false;
  bool has_time = false;
  double time = 0;              // seconds: the packet's time, else the decoder's timestamp
  double packet_duration = 0;   // seconds, 0 = none
  std::vector<PrefetchedCue> cues;

  void free_subtitle() {
    if (present) avsubtitle_free(&subtitle);
    subtitle = AVSubtitle{};
    present = false;
    has_time = false;
    time = 0;
    packet_duration = 0;
  }
  void clear() {
    free_subtitle();
    cues.clear();
    cues.shrink_to_fit();
  }
};
