/*
 * Fills a pollable-stream interface for streams that never wait: both readiness checks say yes,
 * and the caller supplies only the read.
 */
#include "shell/always_readable_stream.h"

namespace shell {
namespace {

gboolean always_can_poll(GPollableInputStream*) { return TRUE; }
gboolean always_is_readable(GPollableInputStream*) { return TRUE; }

GSource* ready_at_once_source(GPollableInputStream* stream, GCancellable* cancellable) {
  // A zero timeout is due at the loop's next turn. The pollable source keeps its own reference to
  // it, so the local one is dropped.
  GSource* ready = g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
  g_source_unref(ready);
  return source;
}

}  // namespace

void init_always_readable(GPollableInputStreamInterface* iface, NonblockingRead read_nonblocking) {
  iface->can_poll = always_can_poll;
  iface->is_readable = always_is_readable;
  iface->create_source = ready_at_once_source;
  iface->read_nonblocking = read_nonblocking;
}

}  // namespace shell
