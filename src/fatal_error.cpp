#include "fatal_error.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include <fmt/format.h>
#include <unistd.h>

#include "fatal_error_box.h"

namespace host {

namespace {

// Set once a thread has started reporting a fatal error; a second one on that thread ends the
// process at once.
thread_local bool t_reporting_fatal_error = false;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "unknown signal";
  }
}

// Appends `text` to the buffer; async-signal-safe.
void append(char* buffer, std::size_t capacity, std::size_t& used, const char* text) {
  while (*text != '\0' && used + 1 < capacity) buffer[used++] = *text++;
  buffer[used] = '\0';
}

void append_hex(char* buffer, std::size_t capacity, std::size_t& used, std::uintptr_t value) {
  char digits[2 + 2 * sizeof(value) + 1] = "0x";
  for (std::size_t i = 0; i < 2 * sizeof(value); ++i) {
    digits[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xF];
  }
  digits[sizeof(digits) - 1] = '\0';
  append(buffer, capacity, used, digits);
}

void on_crash_signal(int signal_number, siginfo_t* info, void*) {
  if (t_reporting_fatal_error) _exit(kFatalErrorExitCode);
  t_reporting_fatal_error = true;
  char text[512];
  std::size_t used = 0;
  text[0] = '\0';
  append(text, sizeof(text), used, kFatalErrorHead.data());
  append(text, sizeof(text), used, "fatal signal ");
  append(text, sizeof(text), used, signal_name(signal_number));
  if (signal_number != SIGABRT && info != nullptr) {
    append(text, sizeof(text), used, " at address ");
    append_hex(text, sizeof(text), used, reinterpret_cast<std::uintptr_t>(info->si_addr));
  }
  show_fatal_error_box_from_signal(text);
  _exit(kFatalErrorExitCode);
}

void on_terminate() {
  std::string description = "uncaught exception of unknown type";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      // Out of memory: no box, the process ends at once.
      _exit(kFatalErrorExitCode);
    } catch (const std::exception& error) {
      description = fmt::format("uncaught exception:\n{}", error.what());
    } catch (...) {
    }
  } else {
    description = "terminate called without an active exception";
  }
  report_fatal_error(description);
}

// An alternate stack so that a stack overflow of the main thread still reaches the handler.
alignas(16) char g_signal_stack[64 * 1024];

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

void install_fatal_error_hook(std::string self_executable) {
  prepare_fatal_error_box(std::move(self_executable));
  std::set_terminate(on_terminate);

  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof(g_signal_stack);
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_crash_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kCrashSignals) sigaction(signal_number, &action, nullptr);
}

void report_fatal_error(std::string_view description) {
  if (t_reporting_fatal_error) _exit(kFatalErrorExitCode);
  t_reporting_fatal_error = true;
  show_fatal_error_box(compose_fatal_error_text(description));
  _exit(kFatalErrorExitCode);
}

void fatal(std::string_view message, const std::source_location& where) {
  report_fatal_error(describe_failure(where, message));
}

}  // namespace host
