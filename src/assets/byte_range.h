#pragma once
// The one byte range of an HTTP Range header that the asset scheme handler serves.
#include <cstdint>
#include <string>
#include <string_view>

namespace assets {

struct ByteRange {
  std::uint64_t first = 0;  // first byte served
  std::uint64_t last = 0;   // last byte served, inclusive

  std::uint64_t length() const { return last - first + 1; }
};

enum class RangeKind {
  whole,          // no usable Range header: answer 200 with the whole file
  partial,        // answer 206 with `range`
  unsatisfiable,  // answer 416
};

struct RangeRequest {
  RangeKind kind = RangeKind::whole;
  ByteRange range;  // set when kind == partial
};

// Parses a Range header value ("bytes=a-b", "bytes=a-", "bytes=-n") against a file of `size`
// bytes. A header that does not parse, names another unit or asks for several ranges is
// ignored (whole file), as HTTP allows; a range that starts at or past the end, or a suffix of
// zero bytes, is unsatisfiable. An end past the file is clamped to its last byte.
RangeRequest parse_byte_range(std::string_view header, std::uint64_t size);

// "bytes a-b/size" for a 206 answer.
std::string content_range_header(const ByteRange& range, std::uint64_t size);
// "bytes */size" for a 416 answer.
std::string unsatisfiable_content_range_header(std::uint64_t size);

}  // namespace assets
