// Host reads in the native build: the function the caller set with vexi_native_set_source.
#include "engine_context.h"
#include "host_io.h"
#include "native_source.h"
#include "thumbnail_context.h"

int host_read(VexiContext& ctx, uint8_t* destination, int64_t offset, int size) {
  if (!ctx.host.read) return -1;
  return ctx.host.read(ctx.host.user, destination, offset, size);
}

void host_set_probe_mode(VexiContext& ctx, int flag) {
  if (ctx.host.set_probe_mode) ctx.host.set_probe_mode(ctx.host.user, flag);
}

// The struct is copied, so the caller's own may go away after the call, but whatever user points
// at must last as long as the engine reads. A source without read makes host_read answer -1.
int vexi_native_set_source(VexiContext* ctx, const HostSource* source) {
  if (!ctx || !source) return -1;
  ctx->host = *source;
  return 0;
}

namespace {
// These are globals because host_thumbnail_packet_ready gets no context that could tell one
// thumbnail family from another.
ThumbnailPacketListener thumbnail_listener = nullptr;
void* thumbnail_listener_user = nullptr;
}  // namespace

void host_thumbnail_packet_ready(int size, double pts, double dts) {
  if (thumbnail_listener) thumbnail_listener(thumbnail_listener_user, size, pts, dts);
}

void vexi_native_set_thumbnail_listener(ThumbnailPacketListener listener, void* user) {
  thumbnail_listener = listener;
  thumbnail_listener_user = user;
}

// Goes through the media context's setter, which also turns away a null media or source.
int vexi_native_set_thumbnail_source(VexiThumbnail* thumb, const HostSource* source) {
  return thumb ? vexi_native_set_source(thumb->media, source) : -1;
}
