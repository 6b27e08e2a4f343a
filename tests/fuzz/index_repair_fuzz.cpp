// The index repairs of Matroska and MPEG-TS files: the input is opened as a file and, when it is
// one of the two, sought to targets the index does not cover (past 30 s, the Matroska repair's
// gap, and past 2 s, the transport stream's), then read from. The last byte picks the targets'
// spread; the repairs read the whole input, that byte included.
#include <cstring>

#include "fuzz/engine_session.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput params(data, size);
  const double spread = 1 + params.byte() / 16.0;
  EngineSession session(data, size);
  if (session.streams() <= 0) return 0;
  VexiContext* ctx = session.context();
  char format[64] = "";
  vexi_get_format_name(ctx, format, sizeof format);
  if (std::strncmp(format, "matroska", 8) != 0 && std::strcmp(format, "mpegts") != 0) return 0;
  session.read_information();
  for (const double target : {40.0 * spread, 3.0 * spread, 100.0 * spread}) {
    vexi_seek_to(ctx, target, -1, 0);
    session.read_and_decode(4);
  }
  return 0;
}
