// The engine's transport-stream scan for a random-access PES start. The last three bytes pick
// the packet identifier and the codec; the rest is the scanned window.
#include "fuzz/fuzz_input.h"
#include "ts_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput params(data, size);
  const int pid = params.u16() & 0x1fff;
  static constexpr AVCodecID kCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG2VIDEO};
  const AVCodecID codec = kCodecs[params.byte() % 3];
  if (const auto start = find_random_access_pes(params.data(), params.size(), pid, codec)) {
    FUZZ_CHECK(start->offset < params.size());
  }
  return 0;
}
