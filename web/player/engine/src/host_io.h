// The seam through which the engine reads the medium: the page script in the WebAssembly build,
// a function given by the caller in the native build.
#pragma once

#include <cstdint>

#ifdef __EMSCRIPTEN__
struct HostSource {};
#else
// Native source: `read` answers bytes read (at most size), 0 at the end, -1 on failure.
struct HostSource {
  int (*read)(void* user, uint8_t* destination, int64_t offset, int size) = nullptr;
  void (*set_probe_mode)(void* user, int flag) = nullptr;
  void* user = nullptr;
};
#endif

struct VexiContext;

// Reads up to `size` bytes at `offset` from the medium; bytes read, 0 at the end, -1 on failure.
int host_read(VexiContext& ctx, uint8_t* destination, int64_t offset, int size);
// Tells the source that the engine scans (1) or reads normally (0).
void host_set_probe_mode(VexiContext& ctx, int flag);
// Tells the page the thumbnail family holds a new packet: its size in bytes and its times.
void host_thumbnail_packet_ready(int size, double pts, double dts);
