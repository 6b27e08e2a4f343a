// Host reads through the page script: js_read_async suspends the engine call (Asyncify) until
// the page has answered.
#include "engine_context.h"
#include "host_io.h"

extern "C" {
int js_read_async(uint8_t* destination, uint32_t offset_low, uint32_t offset_high, int size);
void js_set_probe_mode(int flag);
void js_thumbnail_packet_ready(int size, double pts, double dts);
}

int host_read(VexiContext&, uint8_t* destination, int64_t offset, int size) {
  const auto value = static_cast<uint64_t>(offset);
  return js_read_async(destination, static_cast<uint32_t>(value & 0xffffffffu), static_cast<uint32_t>(value >> 32),
                       size);
}

void host_set_probe_mode(VexiContext&, int flag) { js_set_probe_mode(flag); }

void host_thumbnail_packet_ready(int size, double pts, double dts) { js_thumbnail_packet_ready(size, pts, dts); }
