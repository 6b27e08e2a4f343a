#pragma once
// Reading a mapping whose file was truncated after it was mapped faults (SIGBUS on POSIX,
// EXCEPTION_IN_PAGE_ERROR on Windows). The guard turns such a fault into a false answer.
//
// POSIX: the guard installs a SIGBUS handler once and hands every fault outside a guarded read
// to the handler that was installed before it. A process that installs its own fatal-signal
// handlers must do so before the first guard is installed (see install_mapped_read_guard).

namespace platform {

// Installs the fault handler now (idempotent); run_guarded_mapped_read does it on first use.
void install_mapped_read_guard();

// Runs body(context); false when it faulted on a mapped page whose file data is gone. The body
// is abandoned at the fault without unwinding, so it must own no resources (no allocation, no
// locks): plain copies and loads out of a mapping only.
bool run_guarded_mapped_read(void (*body)(void*), void* context);

}  // namespace platform
