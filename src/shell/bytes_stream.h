#pragma once
// A pollable GInputStream over a GBytes that answers reads in pieces of at most
// kSchemeChunkBytes, without copying the bytes first.
#include <gio/gio.h>

namespace shell {

// Takes its own reference to `bytes`.
GInputStream* bytes_stream_new(GBytes* bytes);

}  // namespace shell
