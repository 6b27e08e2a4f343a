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

// The box that shows a fatal error's text; both functions return once it is closed (or when none
// could be shown), and the process then ends. `show_from_crash` runs on the crashing thread, on
// POSIX inside a signal handler, and does async-signal-safe work only.
struct FatalErrorBox {
  void (*show)(const std::string& text) = nullptr;
  void (*show_from_crash)(const char* text) = nullptr;
};

// The system's own box (platform::show_error_box under the caption "Tavelo Player Error"). The
// Linux host passes its GTK box instead (fatal_error_box.h).
FatalErrorBox system_fatal_error_box();

// Installs `box`, the terminate handler and the crash handler (platform/crash_handler.h).
void install_fatal_error_hook(FatalErrorBox box);

// Shows the box for `description` from the calling thread and ends the process once it is closed.
// A second fatal error on the same thread ends the process at once.
[[noreturn]] void report_fatal_error(std::string_view description);

// Ends the process through the fatal-error box, naming the caller's source location.
[[noreturn]] void fatal(std::string_view message,
                        const std::source_location& where = std::source_location::current());

}  // namespace host
