/*
 * Brings explicit failures, uncaught exceptions and crashes to one box and then ends the process
 * with kFatalErrorExitCode. `fatal` and the terminate handler both go through report_fatal_error;
 * crashes take on_crash, which shares the per-thread flag and g_box with it.
 * install_fatal_error_hook has to run first, because g_box holds null function pointers until
 * then.
 */
#include "fatal_error.h"

#include <exception>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "platform/crash_handler.h"
#include "platform/process_end.h"

namespace host {

namespace {

// Set once a thread has started reporting a fatal error; a second one on that thread ends the
// process at once.
thread_local bool t_reporting_fatal_error = false;

FatalErrorBox g_box{};

void on_crash(const char* description) {
  // A crash inside the box code itself comes back here on the same thread, and the flag stops it
  // from opening another box.
  if (t_reporting_fatal_error) platform::end_process_at_once(kFatalErrorExitCode);
  t_reporting_fatal_error = true;
  // Async-signal-safe on POSIX: the text is put together in a fixed buffer.
  char text[512];
  std::size_t used = 0;
  for (const std::string_view part : {kFatalErrorHead, std::string_view(description)}) {
    for (const char c : part) {
      // One byte is held back for the terminator, so at most 511 characters are kept and a longer
      // description is cut off.
      if (used + 1 < sizeof(text)) text[used++] = c;
    }
  }
  text[used] = '\0';
  g_box.show_from_crash(text);
  platform::end_process_at_once(kFatalErrorExitCode);
}

void on_terminate() {
  std::string description = "uncaught exception of unknown type";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing gives access to the exception's type. std::bad_alloc has to be caught before
      // its base std::exception, or running out of memory would go on to format text and show a
      // box.
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      // Out of memory: no box, the process ends at once.
      platform::end_process_at_once(kFatalErrorExitCode);
    } catch (const std::exception& error) {
      description = fmt::format("uncaught exception:\n{}", error.what());
    } catch (...) {
    }
  } else {
    description = "terminate called without an active exception";
  }
  report_fatal_error(description);
}

}  // namespace

std::string describe_failure(const std::source_location& where, std::string_view message) {
  std::string description =
      fmt::format("panicked at {}:{}:{}", where.file_name(), where.line(), where.column());
  if (!message.empty()) {
    description += ":\n";
    description += message;
  }
  return description;
}

std::string compose_fatal_error_text(std::string_view description) {
  std::string text(kFatalErrorHead);
  text += description;
  return text;
}

void install_fatal_error_hook(FatalErrorBox box) {
  g_box = box;
  std::set_terminate(on_terminate);
  platform::install_crash_handler(on_crash);
}

void report_fatal_error(std::string_view description) {
  if (t_reporting_fatal_error) platform::end_process_at_once(kFatalErrorExitCode);
  t_reporting_fatal_error = true;
  g_box.show(compose_fatal_error_text(description));
  platform::end_process_at_once(kFatalErrorExitCode);
}

void fatal(std::string_view message, const std::source_location& where) {
  report_fatal_error(describe_failure(where, message));
}

}  // namespace host
