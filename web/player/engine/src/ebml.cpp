#include "ebml.h"

namespace {

constexpr uint64_t kClusterId = 0x1F43B675;
constexpr uint64_t kTimestampId = 0xE7;
constexpr int kChildrenSearched = 8;

std::optional<EbmlVint> read_vint(const uint8_t* data, size_t size, size_t max_length, bool keep_marker) {
  if (size == 0 || data[0] == 0) return std::nullopt;
  size_t length = 1;
  while (!(data[0] & (0x80 >> (length - 1)))) ++length;
  if (length > max_length || length > size) return std::nullopt;
  uint64_t value = keep_marker ? data[0] : (data[0] & (0xFF >> length));
  bool all_ones = (data[0] & (0xFF >> length)) == (0xFF >> length);
  for (size_t i = 1; i < length; ++i) {
    value = (value << 8) | data[i];
    all_ones = all_ones && data[i] == 0xFF;
  }
  return EbmlVint{value, length, !keep_marker && all_ones};
}

}  // namespace

std::optional<EbmlVint> read_ebml_id(const uint8_t* data, size_t size) { return read_vint(data, size, 4, true); }

std::optional<EbmlVint> read_ebml_size(const uint8_t* data, size_t size) { return read_vint(data, size, 8, false); }

std::optional<ClusterHeader> parse_cluster_header(const uint8_t* data, size_t size) {
  const auto id = read_ebml_id(data, size);
  if (!id || id->value != kClusterId) return std::nullopt;
  size_t pos = id->length;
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
      for (uint64_t i = 0; i < child_size->value; ++i) timestamp = (timestamp << 8) | data[pos + i];
      return ClusterHeader{timestamp, cluster_size->unknown ? 0 : cluster_size->value, header_size};
    }
    if (child_size->value > size - pos) return std::nullopt;
    pos += child_size->value;
  }
  return std::nullopt;
}
