#pragma once
// Pollable-stream interface of a scheme body that never waits for a peer (memory, a regular
// file): it is always readable and its source fires at once, so WebKit reads it straight on the
// main loop instead of handing every read to a worker thread.
#include <gio/gio.h>

namespace shell {

using NonblockingRead = gssize (*)(GPollableInputStream* stream, void* buffer, gsize count, GError** error);

void init_always_readable(GPollableInputStreamInterface* iface, NonblockingRead read_nonblocking);

}  // namespace shell
