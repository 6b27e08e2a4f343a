// The engine's NAL unit walking: the codec configuration record, the walk over Annex B and
// length-prefixed packets, the packet flags and the random-access test. The last byte picks the
// codec and the length-prefix size.
#include "fuzz/fuzz_input.h"
#include "nal_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput params(data, size);
  const uint8_t choice = params.byte();
  const AVCodecID codec = (choice & 1) ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  const int length_size = 1 + ((choice >> 1) & 3);

  const NalConfig config = nal_config_from_extradata(codec, data, static_cast<int>(size));
  FUZZ_CHECK(config.length_size >= 1 && config.length_size <= 4);

  NalWalker walker(data, size, length_size);
  NalUnit unit;
  while (walker.next(unit)) {
    FUZZ_CHECK(unit.data >= data && unit.data + unit.size <= data + size);
  }
  if (find_first_picture_unit(codec, data, size, length_size, unit)) {
    FUZZ_CHECK(unit.size > 0 && unit.data >= data && unit.data + unit.size <= data + size);
  }
  NalConfig packet_config;
  packet_config.length_size = length_size;
  packet_config.hevc_temporal_layers = (choice >> 3) & 7;
  packet_flags(codec, data, size, choice & 0x40, choice & 0x80, packet_config);
  annexb_payload_is_random_access(codec, data, size);
  return 0;
}
