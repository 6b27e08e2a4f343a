#include "platform/crash_handler.h"

#include <csignal>
#include <cstdint>

#include <windows.h>

#include <fmt/format.h>

namespace platform {
namespace {

void (*g_on_crash)(const char*) = nullptr;

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    default: return "unhandled exception";
  }
}

// The top-level filter runs after every vectored and frame handler declined the exception (the
// mapped-read guard among them), on the crashing thread. A stack overflow leaves little stack:
// the text is formatted into a fixed buffer.
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
  char text[160];
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const auto address = record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2
                           ? record->ExceptionInformation[1]
                           : reinterpret_cast<ULONG_PTR>(record->ExceptionAddress);
  const auto end = fmt::format_to_n(text, sizeof(text) - 1, "fatal exception {:#010x} ({}) at address {:#x}",
                                    static_cast<std::uint32_t>(record->ExceptionCode),
                                    exception_name(record->ExceptionCode), static_cast<std::uint64_t>(address));
  *end.out = '\0';
  g_on_crash(text);
  return EXCEPTION_CONTINUE_SEARCH;
}

// abort() raises SIGABRT through the C runtime rather than an exception.
void on_abort_signal(int) { g_on_crash("fatal signal SIGABRT (aborted)"); }

}  // namespace

void install_crash_handler(void (*on_crash)(const char* description)) {
  g_on_crash = on_crash;
  ::SetUnhandledExceptionFilter(on_unhandled_exception);
  std::signal(SIGABRT, on_abort_signal);
  // No error-reporting dialog of the system: ours is the box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace platform
