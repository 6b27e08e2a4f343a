// The engine's subtitle text: ASS event text conversion, the text of a decoded subtitle's areas
// (split from the input at NUL bytes, the kind of each area from the last byte) and the cue times
// from arbitrary timestamps and display times.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "subtitle_text.h"
#include "subtitle_times.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput params(data, size);
  const uint8_t kinds = params.byte();
  const double time = params.any_double();
  const double packet_duration = params.any_double();
  const uint32_t start_display = params.u32();
  const uint32_t end_display = params.u32();

  ass_event_text(params.text());

  // Up to four areas: text, ASS or picture, by two bits each.
  std::vector<std::string> texts;
  const std::string_view rest = params.text();
  for (size_t at = 0; texts.size() < 4 && at <= rest.size();) {
    const size_t end = std::min(rest.find('\0', at), rest.size());
    texts.emplace_back(rest.substr(at, end - at));
    at = end + 1;
  }
  std::vector<AVSubtitleRect> rects(texts.size());
  std::vector<AVSubtitleRect*> pointers;
  for (size_t i = 0; i < texts.size(); ++i) {
    AVSubtitleRect& rect = rects[i];
    switch ((kinds >> (2 * i)) & 3) {
      case 0: rect.type = SUBTITLE_TEXT; rect.text = texts[i].data(); break;
      case 1: rect.type = SUBTITLE_ASS; rect.ass = texts[i].data(); break;
      case 2: rect.type = SUBTITLE_BITMAP; break;
      default: rect.type = SUBTITLE_TEXT; break;  // a text area without text
    }
    pointers.push_back(&rect);
  }
  AVSubtitle sub{};
  sub.num_rects = static_cast<unsigned>(pointers.size());
  sub.rects = pointers.data();
  sub.start_display_time = start_display;
  sub.end_display_time = end_display;
  subtitle_text(sub);
  decoded_cue_times(time, sub, packet_duration);
  prefetched_cue_times(time, sub, packet_duration);
  return 0;
}
