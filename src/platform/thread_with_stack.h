#pragma once
// A thread with a stack of a chosen size, run to its end.
#include <cstddef>
#include <functional>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace platform {

// Runs `job` on a new thread whose stack holds `stack_bytes` and waits until it has ended. The
// error when the system refuses to create the thread (the job then never runs).
tl::expected<void, SystemError> run_on_thread_with_stack(const std::function<void()>& job, std::size_t stack_bytes);

}  // namespace platform
