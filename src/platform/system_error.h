#pragma once
// Operating-system error codes and their text, in the form the engine's error messages use.
#include <string>

namespace platform {

struct SystemError {
  int code = 0;
};

// The system's message for the code, then " (os error N)":
// "No such file or directory (os error 2)".
std::string system_error_text(SystemError error);

// The calling thread's last system error (errno on POSIX, GetLastError on Windows).
SystemError last_system_error();

// The code that stands for "out of memory" on this platform.
SystemError out_of_memory_error();

// The code that stands for "invalid argument" on this platform.
SystemError invalid_argument_error();

}  // namespace platform
