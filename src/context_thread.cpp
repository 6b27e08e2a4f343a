/*
 * Runs a job on a thread with a chosen stack size, and builds the application context that way.
 * The built context comes back through a local optional that the job fills by reference. This
 * works because the caller is blocked until the thread has been joined.
 */
#include "context_thread.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "fatal_error.h"
#include "platform/system_error.h"
#include "platform/thread_with_stack.h"

namespace host {

void run_on_thread_with_stack(std::function<void()> job, std::size_t stack_bytes) {
  if (const auto ran = platform::run_on_thread_with_stack(job, stack_bytes); !ran) {
    fatal(fmt::format("unable to create thread with 8MiB stack: {}", platform::system_error_text(ran.error())));
  }
}

manifest::AppContext build_context_on_thread(const std::function<manifest::AppContext()>& build,
                                             const std::source_location& where) {
  std::optional<manifest::AppContext> context;
  run_on_thread_with_stack([&] {
    // The box comes from the context thread itself; the main thread only waits for it.
    try {
      context.emplace(build());
    } catch (const manifest::AppContextError& error) {
      fatal(fmt::format("{}: {}", error.what(), error.detail()), where);
    }
  });
  // The optional is filled whenever this is reached, since a build that throws ends the process.
  return std::move(*context);
}

}  // namespace host
