// Host reads in the native build: the function the caller set with vexi_native_set_source.
#include "engine_context.h"
#include "host_io.h"
#include "native_source.h"

int host_read(VexiContext& ctx, uint8_t* destination, int64_t offset, int size) {
  if (!ctx.host.read) return -1;
  return ctx.host.read(ctx.host.user, destination, offset, size);
}

void host_set_probe_mode(VexiContext& ctx, int flag) {
  if (ctx.host.set_probe_mode) ctx.host.set_probe_mode(ctx.host.user, flag);
}

int vexi_native_set_source(VexiContext* ctx, const HostSource* source) {
  if (!ctx || !source) return -1;
  ctx->host = *source;
  return 0;
}
