/*
 * Reads a byte range from the host through repeated partial reads, and turns the source's probe
 * mode on and off with a scope.
 */
#include "scan_window.h"

#include "host_io.h"

ProbeModeScope::ProbeModeScope(VexiContext& ctx) : ctx_(ctx) { host_set_probe_mode(ctx_, 1); }
ProbeModeScope::~ProbeModeScope() { host_set_probe_mode(ctx_, 0); }

bool read_raw(VexiContext& ctx, int64_t offset, int size, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(size));
  int filled = 0;
  while (filled < size) {
    const int count = host_read(ctx, out.data() + filled, offset + filled, size - filled);
    if (count < 0 || count > size - filled) {
      out.clear();
      return false;
    }
    // Running out of data is no failure: out is cut to what arrived.
    if (count == 0) break;
    filled += count;
  }
  out.resize(static_cast<size_t>(filled));
  return true;
}
