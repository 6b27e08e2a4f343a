// MPEG transport-stream scanning for the index repair: finds the first PES packet of one
// packet identifier that starts with a presentation timestamp and a random-access picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct PesStart {
  size_t offset;  // of the transport packet within the bytes given
  int64_t pts;    // 90 kHz
};

// Searches `data` (transport packets of 188, 192 or 204 bytes, synchronised on 0x47) for the first
// qualifying PES start of `pid`. The PES payload is gathered from that pid's following packets
// (up to 8 KiB) to judge its first picture.
std::optional<PesStart> find_random_access_pes(const uint8_t* data, size_t size, int pid, AVCodecID codec);
