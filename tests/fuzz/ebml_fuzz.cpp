// The engine's EBML reading (Matroska index repair): variable-length integers, a Cluster's header
// and first block, the video track numbers of a Tracks element. The input is the bytes at the
// reader's position; the last byte picks the track and the ordinal asked for.
#include "ebml.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput params(data, size);
  const uint8_t choice = params.byte();
  if (const auto id = read_ebml_id(data, size)) FUZZ_CHECK(id->length >= 1 && id->length <= 4 && id->length <= size);
  if (const auto length = read_ebml_size(data, size)) {
    FUZZ_CHECK(length->length >= 1 && length->length <= 8 && length->length <= size);
  }
  if (const auto cluster = parse_cluster_header(data, size)) FUZZ_CHECK(cluster->header_size <= size);
  cluster_first_block_is_key(data, size, choice & 0x0f);
  nth_video_track_number(data, size, choice >> 4);
  return 0;
}
