// The AV1 temporal-delimiter unit that starts each temporal unit handed to the page: the
// browser's AV1 decoders expect it, FFmpeg's demuxers leave it out.
#pragma once

#include <cstdint>

inline constexpr uint8_t kAv1TemporalDelimiter[2] = {0x12, 0x00};

// OBU type 2 in bits 3-6 of the first byte.
inline bool starts_with_temporal_delimiter(const uint8_t* data, int size) {
  return size > 0 && ((data[0] >> 3) & 0xf) == 2;
}
