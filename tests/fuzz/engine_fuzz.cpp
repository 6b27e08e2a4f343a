// The whole engine natively (against the system's FFmpeg) on one input: open, stream
// information, a bounded read and decode, the text subtitle prefetch, the duration scan, and two seeks (to 50 % and 10 % of
// the duration, or to 5 s and 0 s without one) each followed by more packets.
#include <cmath>

#include "fuzz/engine_session.h"

namespace {
constexpr int kPacketsAfterOpen = 48;
constexpr int kPacketsAfterSeek = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngineSession session(data, size);
  if (session.streams() <= 0) return 0;
  VexiContext* ctx = session.context();
  session.read_information();
  session.enable_decoders();
  session.read_and_decode(kPacketsAfterOpen);
  for (int stream = 0; stream < session.streams(); ++stream) {
    if (vexi_prefetch_subtitle_cues(ctx, stream) < 0) continue;  // not a text subtitle stream
    for (int i = 0; i < vexi_get_prefetched_cue_count(ctx); ++i) {
      double start = 0, end = 0;
      char text[256];
      vexi_get_prefetched_cue(ctx, i, &start, &end, text, sizeof text);
    }
    vexi_clear_prefetched_cues(ctx);
  }
  const double scanned = vexi_scan_duration(ctx, 50);
  const double duration = std::isfinite(scanned) && scanned > 0 ? scanned : vexi_get_duration(ctx);
  const bool known = std::isfinite(duration) && duration > 0;
  for (const double share : {0.5, 0.1}) {
    vexi_seek_to(ctx, known ? duration * share : 10 * share, -1, 0);
    for (int i = 0; i < session.streams(); ++i) vexi_flush_decoder(ctx, i);
    session.read_and_decode(kPacketsAfterSeek);
  }
  return 0;
}
