#pragma once
// Detached worker threads with the default stack size.
#include <functional>

namespace platform {

// Starts task on a new detached thread; false when the system refuses to create one (the task
// is then dropped, never run).
bool launch_detached_thread(std::function<void()> task);

}  // namespace platform
