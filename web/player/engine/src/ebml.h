// Minimal EBML reading for the Matroska index repair: element IDs and sizes (variable-length
// integers), a Cluster's Timestamp and whether a track's first block in it is a key block, with
// every length checked against the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct EbmlVint {
  uint64_t value;  // with the length marker for IDs, without it for sizes
  size_t length;
  bool unknown;    // a size of all ones ("unknown size")
};

// An element ID of 1-4 bytes (marker kept).
std::optional<EbmlVint> read_ebml_id(const uint8_t* data, size_t size);
// An element size of 1-8 bytes (marker removed).
std::optional<EbmlVint> read_ebml_size(const uint8_t* data, size_t size);

struct ClusterHeader {
  uint64_t timestamp;     // the Cluster's Timestamp element
  uint64_t element_size;  // bytes after the Cluster's own header, 0 when unknown
  size_t header_size;
};

// At `data` a Cluster (1F 43 B6 75) with a valid size whose first 8 children hold a Timestamp
// (E7) of 1 to 8 bytes.
std::optional<ClusterHeader> parse_cluster_header(const uint8_t* data, size_t size);

// Whether the first block of track `track` in the Cluster at `data` is a key block: a SimpleBlock
// with its key flag, or a BlockGroup without a ReferenceBlock. Empty when the bytes end, or the
// Cluster ends, before such a block.
std::optional<bool> cluster_first_block_is_key(const uint8_t* data, size_t size, uint64_t track);

// The TrackNumber of the `nth` video TrackEntry (TrackType 1) of the first Tracks element in the
// bytes given (the file's start), in file order; empty when there is none in these bytes.
std::optional<uint64_t> nth_video_track_number(const uint8_t* data, size_t size, int nth);
