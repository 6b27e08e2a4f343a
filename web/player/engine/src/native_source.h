// Native-only entry point: the source the engine reads from in place of the page script.
#pragma once

#include "host_io.h"

struct VexiContext;

int vexi_native_set_source(VexiContext* ctx, const HostSource* source);

// What js_thumbnail_packet_ready is in the WebAssembly build: told of every packet the thumbnail
// family holds (size, pts, dts). Process-wide, like the import; null removes it.
using ThumbnailPacketListener = void (*)(void* user, int size, double pts, double dts);
void vexi_native_set_thumbnail_listener(ThumbnailPacketListener listener, void* user);

struct VexiThumbnail;
// The source the thumbnail family's own context reads from.
int vexi_native_set_thumbnail_source(VexiThumbnail* thumb, const HostSource* source);
