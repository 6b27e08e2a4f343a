#pragma once
// Process-wide fatal-error handling: any fatal error on any thread (an uncaught exception, a call
// of `fatal`, a crash signal) shows the error box and ends the process without unwinding.
#include <source_location>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::string_view kFatalErrorCaption = "Tavelo Player Error";
inline constexpr std::string_view kFatalErrorHead = "Tavelo Player encountered an unexpected error:\n\n";
// Exit code of a process ended by a fatal error.
inline constexpr int kFatalErrorExitCode = 7;

// "panicked at FILE:LINE:COLUMN", then ":\n" and the message when there is one.
std::string describe_failure(const std::source_location& where, std::string_view message);
// The box's whole text: the head, then the failure description.
std::string compose_fatal_error_text(std::string_view description);

// Installs the terminate handler and the crash-signal handlers. `self_executable` is the path of
// this program, run with --fatal-error-box when the box must come from a separate process.
void install_fatal_error_hook(std::string self_executable);

// Shows the box for `description` from the calling thread and ends the process once it is closed.
// A second fatal error on the same thread ends the process at once.
[[noreturn]] void report_fatal_error(std::string_view description);

// Ends the process through the fatal-error box, naming the caller's source location.
[[noreturn]] void fatal(std::string_view message,
                        const std::source_location& where = std::source_location::current());

}  // namespace host
