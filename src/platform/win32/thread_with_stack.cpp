#include "platform/thread_with_stack.h"

#include <windows.h>

namespace platform {
namespace {

DWORD WINAPI run_job(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return 0;
}

}  // namespace

tl::expected<void, SystemError> run_on_thread_with_stack(const std::function<void()>& job, std::size_t stack_bytes) {
  // The size is the stack's reservation, as the linker's /STACK sets it for the main thread.
  const HANDLE thread = ::CreateThread(nullptr, stack_bytes, run_job, const_cast<std::function<void()>*>(&job),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return tl::unexpected(last_system_error());
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return {};
}

}  // namespace platform
