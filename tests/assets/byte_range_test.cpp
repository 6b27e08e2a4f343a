/*
 * Checks how a Range header is read against a file size, and the Content-Range texts built from
 * the result. A header ends as a partial range, as unsatisfiable, or as ignored, in which case the
 * whole file is meant.
 */
#include "assets/byte_range.h"

#include <gtest/gtest.h>

namespace {

using assets::parse_byte_range;
using assets::RangeKind;

TEST(ByteRange, ParsesAgainstTheFileSize) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first, last;
  };
  // Both ends are inclusive, so the last byte of a 1000-byte file is 999 and `bytes=-100` gives
  // 1000 - 100 = 900 to 999. Numbers too large for 64 bits still count as numbers: as an end or a
  // suffix they are clamped, as a start they are unsatisfiable. An empty file has no byte to give,
  // so even `bytes=0-` is unsatisfiable.
  const Case cases[] = {
      {"bytes=0-99", 1000, RangeKind::partial, 0, 99},
      {"bytes=0-0", 1000, RangeKind::partial, 0, 0},
      {"bytes=100-", 1000, RangeKind::partial, 100, 999},
      {"bytes=0-", 1000, RangeKind::partial, 0, 999},
      {"bytes=999-", 1000, RangeKind::partial, 999, 999},
      {"bytes=900-5000", 1000, RangeKind::partial, 900, 999},  // end clamped
      {"bytes=0-99999999999999999999999", 1000, RangeKind::partial, 0, 999},
      {"bytes=-100", 1000, RangeKind::partial, 900, 999},
      {"bytes=-5000", 1000, RangeKind::partial, 0, 999},  // suffix longer than the file
      {"bytes=-99999999999999999999999", 1000, RangeKind::partial, 0, 999},
      {"Bytes = 5 - 9 ", 1000, RangeKind::partial, 5, 9},
      {"bytes=1000-", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=1000-2000", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::unsatisfiable, 0, 0},
      {"bytes=-10", 0, RangeKind::unsatisfiable, 0, 0},
      // Ignored headers: whole file.
      {"", 1000, RangeKind::whole, 0, 0},
      {"bytes=", 1000, RangeKind::whole, 0, 0},
      {"bytes=-", 1000, RangeKind::whole, 0, 0},
      {"bytes=5-1", 1000, RangeKind::whole, 0, 0},
      {"bytes=a-b", 1000, RangeKind::whole, 0, 0},
      {"bytes=+5-9", 1000, RangeKind::whole, 0, 0},
      {"bytes=5", 1000, RangeKind::whole, 0, 0},
      {"bytes=0-1,5-6", 1000, RangeKind::whole, 0, 0},
      {"items=0-5", 1000, RangeKind::whole, 0, 0},
      {"0-5", 1000, RangeKind::whole, 0, 0},
  };
  for (const auto& c : cases) {
    auto request = parse_byte_range(c.header, c.size);
    EXPECT_EQ(request.kind, c.kind) << '"' << c.header << "\" size " << c.size;
    // The bounds mean something only for a partial range; the zeros in the other rows are fillers
    // and are not compared.
    if (request.kind == RangeKind::partial && c.kind == RangeKind::partial) {
      EXPECT_EQ(request.range.first, c.first) << c.header;
      EXPECT_EQ(request.range.last, c.last) << c.header;
    }
  }
}

TEST(ByteRange, ContentRangeHeaders) {
  auto request = parse_byte_range("bytes=-100", 1000);
  // Inclusive ends again: 999 - 900 + 1 = 100.
  EXPECT_EQ(request.range.length(), 100u);
  EXPECT_EQ(assets::content_range_header(request.range, 1000), "bytes 900-999/1000");
  EXPECT_EQ(assets::unsatisfiable_content_range_header(1000), "bytes */1000");
}

}  // namespace
