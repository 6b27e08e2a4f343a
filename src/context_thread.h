#pragma once
// Runs one job on a thread of its own with an 8 MiB stack and waits for it.
#include <cstddef>
#include <functional>
#include <source_location>
#include <string>

#include "manifest/app_context.h"

namespace host {

inline constexpr std::size_t kContextThreadStackBytes = 8u << 20;

// Runs `job` on a new thread with `stack_bytes` of stack and joins it. A thread that cannot be
// started is a fatal error ("unable to create thread with 8MiB stack: <system error>").
void run_on_thread_with_stack(std::function<void()> job, std::size_t stack_bytes = kContextThreadStackBytes);

// Builds the application context with `build` on a thread with the 8 MiB stack and answers it. A
// context that cannot be built is a fatal error on that thread, located at the caller, whose
// message says what failed: "called `Result::unwrap()` on an `Err` value: <what failed>".
manifest::AppContext build_context_on_thread(const std::function<manifest::AppContext()>& build,
                                             const std::source_location& where = std::source_location::current());

}  // namespace host
