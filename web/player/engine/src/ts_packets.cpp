/*
 * Finds, in a block of transport-stream bytes, a PES packet that playback can start from. The
 * packet stride is worked out from the sync bytes, then packets of the wanted pid that open a PES
 * are checked for a timestamp. Payload from later packets of that pid is joined on until the
 * picture can be judged. Nothing is kept between calls.
 */
#include "ts_packets.h"

#include <vector>

#include "nal_units.h"

namespace {

constexpr uint8_t kSync = 0x47;
constexpr size_t kPacketSizes[] = {188, 192, 204};
constexpr size_t kPayloadGathered = 8192;

// The stride and first sync position where three packets in a row start with 0x47.
bool find_sync(const uint8_t* data, size_t size, size_t& first, size_t& stride) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != kSync) continue;
    for (size_t s : kPacketSizes) {
      // One 0x47 proves little, as the value also occurs inside payloads.
      if (i + 2 * s < size && data[i + s] == kSync && data[i + 2 * s] == kSync) {
        first = i;
        stride = s;
        return true;
      }
    }
  }
  return false;
}

struct TsPayload {
  int pid;
  bool unit_start;
  const uint8_t* data;
  size_t size;
};

// The payload of one 188-byte transport packet; false when it carries none or is malformed.
bool ts_payload(const uint8_t* p, TsPayload& out) {
  if (p[0] != kSync) return false;
  out.pid = ((p[1] & 0x1f) << 8) | p[2];
  out.unit_start = (p[1] & 0x40) != 0;
  const int adaptation = (p[3] >> 4) & 0x3;
  if (!(adaptation & 0x1)) return false;
  size_t offset = 4;
  // The length byte p[4] does not count itself: a value of 7 puts the payload at 4 + 1 + 7 = 12,
  // leaving 176 bytes.
  if (adaptation & 0x2) offset += 1 + static_cast<size_t>(p[4]);
  if (offset >= 188) return false;
  out.data = p + offset;
  out.size = 188 - offset;
  return true;
}

// Joins the 33-bit PTS from five bytes, skipping the marker bits. Bytes 21 00 05 BF 21 (hex) give
// 65536 + 24448 + 16 = 90000, one second at 90 kHz.
int64_t read_pts(const uint8_t* b) {
  return (static_cast<int64_t>((b[0] >> 1) & 0x07) << 30) | (static_cast<int64_t>(b[1]) << 22) |
         (static_cast<int64_t>(b[2] >> 1) << 15) | (static_cast<int64_t>(b[3]) << 7) | (b[4] >> 1);
}

}  // namespace

std::optional<PesStart> find_random_access_pes(const uint8_t* data, size_t size, int pid, AVCodecID codec) {
  size_t first = 0;
  size_t stride = 0;
  if (!find_sync(data, size, first, stride)) return std::nullopt;
  std::vector<uint8_t> es;
  for (size_t at = first; at + 188 <= size; at += stride) {
    TsPayload payload;
    if (!ts_payload(data + at, payload) || payload.pid != pid || !payload.unit_start) continue;
    const uint8_t* pes = payload.data;
    // PES header: start code, stream id, length, flags, header length, then the PTS.
    if (payload.size < 14 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) continue;
    // The upper flag bit says that a PTS is present; without it the bytes at offset 9 would be
    // something else.
    if (!((pes[7] >> 6) & 0x2)) continue;
    const size_t header_end = 9 + static_cast<size_t>(pes[8]);
    if (header_end > payload.size) continue;
    const int64_t pts = read_pts(pes + 9);
    es.assign(pes + header_end, pes + payload.size);
    for (size_t next = at + stride; next + 188 <= size && es.size() < kPayloadGathered; next += stride) {
      TsPayload more;
      if (!ts_payload(data + next, more) || more.pid != pid) continue;
      // A new unit start belongs to the next PES, whose picture must not be judged as part of this
      // one.
      if (more.unit_start) break;
      es.insert(es.end(), more.data, more.data + more.size);
    }
    // The offset is that of the transport packet, not of its payload, so a reader sent there
    // begins on a sync byte.
    if (annexb_payload_is_random_access(codec, es.data(), es.size())) return PesStart{at, pts};
  }
  return std::nullopt;
}
