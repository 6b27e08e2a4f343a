#include "platform/mapped_read_guard.h"

#include <cstdint>
#include <mutex>

#include <windows.h>

// A read of a mapped view whose file data is gone (a file on a network share or removable drive
// that went away, or that was cut short by another machine) raises EXCEPTION_IN_PAGE_ERROR.
// mingw's GCC has no __try/__except, so a vectored exception handler takes the fault: when the
// faulting thread is inside a guarded read, the handler resumes that thread at a landing function
// on its own stack, which jumps back to the guard with __builtin_longjmp. The jump restores only
// the stack and frame registers, like the POSIX guard's siglongjmp; nothing unwinds, which is why
// a guarded body may own no resources. Every other exception goes on to the next handler.

namespace platform {
namespace {

thread_local void** active_guard = nullptr;  // the __builtin_setjmp buffer of the running guard
std::once_flag installed;

[[noreturn]] __attribute__((noinline)) void land_after_fault() { __builtin_longjmp(active_guard, 1); }

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || active_guard == nullptr)
    return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* context = exception->ContextRecord;
  // Continue in land_after_fault as if the faulting instruction had called it: below the current
  // stack pointer, 16-byte aligned before the (absent) return address.
  const std::uint64_t stack = (context->Rsp - 256) & ~std::uint64_t{15};
  context->Rsp = stack - 8;
  context->Rip = reinterpret_cast<std::uint64_t>(&land_after_fault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void install_mapped_read_guard() {
  std::call_once(installed, [] { ::AddVectoredExceptionHandler(1, on_exception); });
}

bool run_guarded_mapped_read(void (*body)(void*), void* context) {
  install_mapped_read_guard();
  void* guard[5];
  if (__builtin_setjmp(guard) != 0) {
    active_guard = nullptr;
    return false;
  }
  active_guard = guard;
  body(context);
  active_guard = nullptr;
  return true;
}

}  // namespace platform
