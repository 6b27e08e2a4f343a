// Build-time check of the component list: every demuxer, decoder and bitstream filter must be
// found under its registered name in the FFmpeg the engine links, since the format and codec
// allow-lists match those names. Prints each one missing and fails.
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "supported_components.h"

namespace {

bool registered(const NamedComponent& c) {
  if (std::strcmp(c.kind, "demuxer") == 0) return av_find_input_format(c.name) != nullptr;
  if (std::strcmp(c.kind, "decoder") == 0) return avcodec_find_decoder_by_name(c.name) != nullptr;
  if (std::strcmp(c.kind, "bsf") == 0) return av_bsf_get_by_name(c.name) != nullptr;
  return false;
}

}  // namespace

int main() {
  int missing = 0;
  for (const auto& c : kNamedComponents) {
    if (registered(c)) continue;
    std::fprintf(stderr,
                 "component list: no %s registered as \"%s\" (give FFmpeg's registered name in the third column)\n",
                 c.kind, c.name);
    ++missing;
  }
  if (missing) return 1;
  std::printf("component list: %zu names registered\n", sizeof(kNamedComponents) / sizeof(kNamedComponents[0]));
  return 0;
}
