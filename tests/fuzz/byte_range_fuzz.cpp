// The asset scheme's Range header parsing against a file size (the last 8 bytes): a served range
// lies inside the file and its Content-Range header names it.
#include <string>

#include "assets/byte_range.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput params(data, size);
  // Small sizes most of the time (where the edge cases are), any 64-bit size otherwise.
  const uint8_t choice = params.byte();
  const uint64_t file_size = (choice & 0x80) ? (static_cast<uint64_t>(params.u32()) << 32 | params.u32())
                                             : choice;
  const auto request = assets::parse_byte_range(params.text(), file_size);
  if (request.kind == assets::RangeKind::partial) {
    FUZZ_CHECK(request.range.first <= request.range.last);
    FUZZ_CHECK(request.range.last < file_size);
    FUZZ_CHECK(request.range.length() >= 1);
    FUZZ_CHECK(!assets::content_range_header(request.range, file_size).empty());
  }
  if (request.kind == assets::RangeKind::unsatisfiable) assets::unsatisfiable_content_range_header(file_size);
  return 0;
}
