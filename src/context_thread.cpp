#include "context_thread.h"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <pthread.h>

#include "fatal_error.h"
#include "platform/system_error.h"

namespace host {

namespace {

void* run_job(void* data) {
  (*static_cast<std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

void run_on_thread_with_stack(std::function<void()> job, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fatal(fmt::format("unable to create thread with 8MiB stack: {}", platform::system_error_text({error})));
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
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
  return std::move(*context);
}

}  // namespace host
