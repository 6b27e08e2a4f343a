/*
 * Catches fatal signals, builds a one-line description in a buffer on the handler's stack and
 * passes it to the registered callback. The text is put together by bounded copying alone, without
 * allocation or stdio, because all of it runs inside the signal handler.
 */
#include "platform/crash_handler.h"

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace platform {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void (*g_on_crash)(const char*) = nullptr;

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
  // The loop stops one byte short of the capacity, so the terminator always fits and longer text
  // is cut.
  buffer[used] = '\0';
}

void append_hex(char* buffer, std::size_t capacity, std::size_t& used, std::uintptr_t value) {
  char digits[2 + 2 * sizeof(value) + 1] = "0x";
  for (std::size_t i = 0; i < 2 * sizeof(value); ++i) {
    // Takes the highest four bits first and keeps leading zeros: with 8-byte pointers the shift
    // runs from 60 down to 0.
    digits[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xF];
  }
  digits[sizeof(digits) - 1] = '\0';
  append(buffer, capacity, used, digits);
}

void on_crash_signal(int signal_number, siginfo_t* info, void*) {
  char text[256];
  std::size_t used = 0;
  text[0] = '\0';
  append(text, sizeof(text), used, "fatal signal ");
  append(text, sizeof(text), used, signal_name(signal_number));
  // An abort has no faulting address to report.
  if (signal_number != SIGABRT && info != nullptr) {
    append(text, sizeof(text), used, " at address ");
    append_hex(text, sizeof(text), used, reinterpret_cast<std::uintptr_t>(info->si_addr));
  }
  g_on_crash(text);
}

// An alternate stack so that a stack overflow of the main thread still reaches the handler.
alignas(16) char g_signal_stack[64 * 1024];

}  // namespace

void install_crash_handler(void (*on_crash)(const char* description)) {
  // Stored before any handler is registered, since a signal may arrive right after the first
  // sigaction.
  g_on_crash = on_crash;
  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof(g_signal_stack);
  // The alternate stack applies only to the thread that makes this call.
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_crash_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kCrashSignals) sigaction(signal_number, &action, nullptr);
}

}  // namespace platform
