/*
 * Decodes EBML variable-length integers and uses them to step through Matroska elements in a byte
 * window that may be cut off anywhere. The lowest layer reads one integer, the next pairs an ID
 * with a size, and the Cluster and Tracks walks jump from one payload's end to the next element.
 * Nothing is copied or kept between calls. An empty result covers malformed bytes, truncated bytes
 * and an element that was not found, without telling them apart.
 */
#include "ebml.h"

namespace {

constexpr uint64_t kClusterId = 0x1F43B675;
constexpr uint64_t kTimestampId = 0xE7;
constexpr uint64_t kSimpleBlockId = 0xA3;
constexpr uint64_t kBlockGroupId = 0xA0;
constexpr uint64_t kBlockId = 0xA1;
constexpr uint64_t kReferenceBlockId = 0xFB;
constexpr uint8_t kKeyFlag = 0x80;
constexpr uint8_t kTracksId[4] = {0x16, 0x54, 0xAE, 0x6B};
constexpr uint64_t kTrackEntryId = 0xAE;
constexpr uint64_t kTrackNumberId = 0xD7;
constexpr uint64_t kTrackTypeId = 0x83;
constexpr uint64_t kVideoTrackType = 1;
constexpr int kChildrenSearched = 8;

// The zero bits before the first set bit of data[0] give the length. 0x40 0x02 has one, so it is
// two bytes long: 2 without the marker, 0x4002 with it. A first byte of 0 must be refused up
// front, since the length loop would find no bit to stop at.
std::optional<EbmlVint> read_vint(const uint8_t* data, size_t size, size_t max_length, bool keep_marker) {
  if (size == 0 || data[0] == 0) return std::nullopt;
  size_t length = 1;
  while (!(data[0] & (0x80 >> (length - 1)))) ++length;
  if (length > max_length || length > size) return std::nullopt;
  uint64_t value = keep_marker ? data[0] : (data[0] & (0xFF >> length));
  // The size is unknown when every bit after the marker is set, as in the single byte 0xFF. At
  // length 8 the mask is 0, so the seven following bytes decide alone.
  bool all_ones = (data[0] & (0xFF >> length)) == (0xFF >> length);
  for (size_t i = 1; i < length; ++i) {
    value = (value << 8) | data[i];
    all_ones = all_ones && data[i] == 0xFF;
  }
  return EbmlVint{value, length, !keep_marker && all_ones};
}

// An EBML element: ID, payload offset and payload size, inside `size` bytes.
struct Element {
  uint64_t id;
  size_t payload;
  uint64_t payload_size;
};

// An unknown size is refused because the caller could not step past the element. The payload size
// is returned as declared, not compared with the bytes left, so callers must check it before
// reading or advancing.
std::optional<Element> read_element(const uint8_t* data, size_t size, size_t pos) {
  if (pos >= size) return std::nullopt;
  const auto id = read_vint(data + pos, size - pos, 4, true);
  if (!id) return std::nullopt;
  pos += id->length;
  const auto length = read_vint(data + pos, size - pos, 8, false);
  if (!length || length->unknown) return std::nullopt;
  pos += length->length;
  return Element{id->value, pos, length->value};
}

// The track number at the start of a Block or SimpleBlock payload.
std::optional<uint64_t> block_track(const uint8_t* data, size_t size) {
  const auto track = read_vint(data, size, 8, false);
  // Behind the track number come a two-byte timecode and a flags byte, hence the 3. Track 1 stored
  // as 0x81 needs at least 4 bytes.
  if (!track || track->length + 3 > size) return std::nullopt;
  return track->value;
}

}  // namespace

std::optional<EbmlVint> read_ebml_id(const uint8_t* data, size_t size) { return read_vint(data, size, 4, true); }

std::optional<EbmlVint> read_ebml_size(const uint8_t* data, size_t size) { return read_vint(data, size, 8, false); }

std::optional<ClusterHeader> parse_cluster_header(const uint8_t* data, size_t size) {
  const auto id = read_ebml_id(data, size);
  if (!id || id->value != kClusterId) return std::nullopt;
  size_t pos = id->length;
  // read_vint never reports a length beyond the bytes it was given, so pos stays at or below size
  // and size - pos cannot wrap.
  const auto cluster_size = read_ebml_size(data + pos, size - pos);
  if (!cluster_size) return std::nullopt;
  pos += cluster_size->length;
  const size_t header_size = pos;
  for (int child = 0; child < kChildrenSearched; ++child) {
    const auto child_id = read_ebml_id(data + pos, size - pos);
    if (!child_id) return std::nullopt;
    pos += child_id->length;
    const auto child_size = read_ebml_size(data + pos, size - pos);
    if (!child_size || child_size->unknown) return std::nullopt;
    pos += child_size->length;
    if (child_id->value == kTimestampId) {
      if (child_size->value < 1 || child_size->value > 8 || child_size->value > size - pos) return std::nullopt;
      uint64_t timestamp = 0;
      // Big-endian bytes of any length from 1 to 8: 03 E8 gives 3 * 256 + 232 = 1000.
      for (uint64_t i = 0; i < child_size->value; ++i) timestamp = (timestamp << 8) | data[pos + i];
      return ClusterHeader{timestamp, cluster_size->unknown ? 0 : cluster_size->value, header_size};
    }
    // A child before the Timestamp has to lie wholly inside the bytes given, or the next read
    // would start past them.
    if (child_size->value > size - pos) return std::nullopt;
    pos += child_size->value;
  }
  return std::nullopt;
}

std::optional<bool> cluster_first_block_is_key(const uint8_t* data, size_t size, uint64_t track) {
  const auto id = read_ebml_id(data, size);
  if (!id || id->value != kClusterId) return std::nullopt;
  const auto cluster_size = read_ebml_size(data + id->length, size - id->length);
  if (!cluster_size) return std::nullopt;
  size_t pos = id->length + cluster_size->length;
  // The Cluster's end as far as the bytes reach (an unknown size runs to the next Cluster).
  size_t end = size;
  // Comparing with size - pos instead of adding to pos keeps a huge declared size from
  // overflowing; such a Cluster simply ends where the bytes do.
  if (!cluster_size->unknown && cluster_size->value < size - pos) end = pos + static_cast<size_t>(cluster_size->value);
  while (pos < end) {
    const auto child = read_element(data, end, pos);
    // Meeting another Cluster ID ends a Cluster of unknown size, so its blocks are not taken for
    // this one's.
    if (!child || child->id == kClusterId || child->payload_size > end - child->payload) return std::nullopt;
    const uint8_t* payload = data + child->payload;
    const auto payload_size = static_cast<size_t>(child->payload_size);
    if (child->id == kSimpleBlockId) {
      const auto number = block_track(payload, payload_size);
      if (!number) return std::nullopt;
      if (*number == track) {
        // The flags byte sits after the track number and the two timecode bytes: index 3 for a
        // one-byte number. block_track has already proved that it exists.
        const size_t flags_at = read_vint(payload, payload_size, 8, false)->length + 2;
        return (payload[flags_at] & kKeyFlag) != 0;
      }
    } else if (child->id == kBlockGroupId) {
      std::optional<uint64_t> number;
      bool referenced = false;
      // The whole group is read before deciding, because a ReferenceBlock may follow the Block it
      // belongs to.
      for (size_t at = 0; at < payload_size;) {
        const auto part = read_element(payload, payload_size, at);
        if (!part || part->payload_size > payload_size - part->payload) return std::nullopt;
        if (part->id == kBlockId) number = block_track(payload + part->payload, static_cast<size_t>(part->payload_size));
        if (part->id == kReferenceBlockId) referenced = true;
        at = part->payload + static_cast<size_t>(part->payload_size);
      }
      if (!number) return std::nullopt;
      if (*number == track) return !referenced;
    }
    pos = child->payload + payload_size;
  }
  return std::nullopt;
}

std::optional<uint64_t> nth_video_track_number(const uint8_t* data, size_t size, int nth) {
  // Searches byte by byte instead of parsing from the file's start. A match whose size is
  // unreadable or does not fit is taken as chance and the search goes on; after one that fits, a
  // broken entry ends the search.
  for (size_t at = 0; at + sizeof(kTracksId) <= size; ++at) {
    if (data[at] != kTracksId[0] || data[at + 1] != kTracksId[1] || data[at + 2] != kTracksId[2] ||
        data[at + 3] != kTracksId[3]) {
      continue;
    }
    const auto tracks = read_element(data, size, at);
    if (!tracks || tracks->payload_size > size - tracks->payload) continue;
    const size_t end = tracks->payload + static_cast<size_t>(tracks->payload_size);
    int videos = 0;
    for (size_t pos = tracks->payload; pos < end;) {
      const auto entry = read_element(data, end, pos);
      if (!entry || entry->payload_size > end - entry->payload) return std::nullopt;
      pos = entry->payload + static_cast<size_t>(entry->payload_size);
      if (entry->id != kTrackEntryId) continue;
      // Zero marks a field not seen. Both are judged after the loop, so number and type may come
      // in either order.
      uint64_t number = 0;
      uint64_t type = 0;
      for (size_t field = entry->payload; field < pos;) {
        const auto child = read_element(data, pos, field);
        if (!child || child->payload_size > pos - child->payload) return std::nullopt;
        if ((child->id == kTrackNumberId || child->id == kTrackTypeId) && child->payload_size >= 1 &&
            child->payload_size <= 8) {
          uint64_t value = 0;
          for (uint64_t i = 0; i < child->payload_size; ++i) value = (value << 8) | data[child->payload + i];
          (child->id == kTrackNumberId ? number : type) = value;
        }
        field = child->payload + static_cast<size_t>(child->payload_size);
      }
      // videos advances only for video entries with a nonzero number, so nth counts from 0: with
      // entries audio, video, video, nth 1 returns the third entry's number.
      if (type == kVideoTrackType && number > 0 && videos++ == nth) return number;
    }
    return std::nullopt;
  }
  return std::nullopt;
}
