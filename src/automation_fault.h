#pragma once
// Test faults of --automation runs: a fatal error raised a moment after start, on a worker
// thread, on two worker threads at once, on the main loop or as a crash signal. Never reachable without --automation.
#include "host_options.h"

namespace host {

// Registers the exit-marker handler and schedules the fault on the running main loop.
void schedule_automation_fault(const HostOptions& options);

}  // namespace host
