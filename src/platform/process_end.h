#pragma once
// Ending the process at once: no unwinding, no destructor, exit handler or other thread runs on.

namespace platform {

[[noreturn]] void end_process_at_once(int exit_code);

}  // namespace platform
