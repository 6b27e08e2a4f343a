#include "platform/process_end.h"

#include <windows.h>

namespace platform {

// TerminateProcess on the own process ends every thread at once and runs no DLL detach or exit
// handler, with `exit_code` as the process's exit code. (The fail-fast request would end it as
// quickly but report STATUS_STACK_BUFFER_OVERRUN as the exit code instead of `exit_code`.)
void end_process_at_once(int exit_code) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exit_code));
  __builtin_unreachable();
}

}  // namespace platform
