#pragma once
// Runs one job on a thread of its own with an 8 MiB stack and waits for it.
#include <cstddef>
#include <functional>

namespace host {

inline constexpr std::size_t kContextThreadStackBytes = 8u << 20;

// Runs `job` on a new thread with `stack_bytes` of stack and joins it. A thread that cannot be
// started is a fatal error ("unable to create thread with 8MiB stack: <system error>").
void run_on_thread_with_stack(std::function<void()> job, std::size_t stack_bytes = kContextThreadStackBytes);

}  // namespace host
