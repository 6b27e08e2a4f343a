#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fatal_error.h"

// The fatal-error hook with a seam in place of the box: the box "shows" by printing its text to
// the standard error stream. Whatever the failure, the process must end with the fatal exit code
// right after the box, without exit handlers or unwinding.

namespace {

void print_box(const std::string& text) { std::fprintf(stderr, "[box] %s\n", text.c_str()); }
void print_crash_box(const char* text) { std::fprintf(stderr, "[box] %s\n", text); }

// Read at run time, so that the compiler cannot turn the faulting write into a trap instruction.
volatile std::uintptr_t bad_address = 16;

struct Witness {
  ~Witness() { std::fputs("unwound", stderr); }
};

void install() {
  std::atexit([] { std::fputs("exit handler ran", stderr); });
  host::install_fatal_error_hook({print_box, print_crash_box});
}

TEST(FatalHookDeathTest, EndsWithCodeSevenRightAfterTheBox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto code = testing::ExitedWithCode(host::kFatalErrorExitCode);
  EXPECT_EXIT(
      {
        install();
        Witness witness;
        host::fatal("boom");
      },
      code, "^\\[box\\] Tavelo Player encountered an unexpected error:\n\npanicked at .*:\nboom\n$");
  EXPECT_EXIT(
      {
        install();
        std::thread([] { throw std::runtime_error("uncaught"); }).join();
      },
      code, "^\\[box\\] Tavelo Player encountered an unexpected error:\n\nuncaught exception:\nuncaught\n$");
  EXPECT_EXIT(
      {
        install();
        std::thread([] { *reinterpret_cast<volatile int*>(bad_address) = 1; }).join();
      },
      code, "^\\[box\\] Tavelo Player encountered an unexpected error:\n\nfatal .* at address 0x0*10\n$");
  EXPECT_EXIT(
      {
        install();
        std::abort();
      },
      code, "\\[box\\] Tavelo Player encountered an unexpected error:\n\nfatal signal SIGABRT \\(aborted\\)\n$");
}

}  // namespace
