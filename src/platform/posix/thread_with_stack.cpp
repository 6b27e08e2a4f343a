/*
 * Runs a job on a new thread with a chosen stack size and waits for it to finish. The join lets
 * the job travel as a bare pointer, since the caller's function object outlives the thread.
 */
#include "platform/thread_with_stack.h"

#include <pthread.h>

namespace platform {
namespace {

void* run_job(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

tl::expected<void, SystemError> run_on_thread_with_stack(const std::function<void()>& job, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, run_job, const_cast<std::function<void()>*>(&job));
  pthread_attr_destroy(&attributes);
  // The pthread calls return their error code instead of setting errno, so it is passed on
  // directly.
  if (error != 0) return tl::unexpected(SystemError{error});
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace platform
