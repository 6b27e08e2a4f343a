/*
 * Checks the wording of a fatal error and that a failure ends the process with the fatal exit
 * code. The text is composed in two steps, a description with the source location and then the
 * heading around it. The endings run in child processes, each of which removes the display and
 * installs the hook before it fails.
 */
#include "fatal_error.h"
#include "fatal_error_box.h"

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <source_location>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(FatalErrorText, ComposesHeadLocationAndMessage) {
  struct FakeLocation {
    static std::source_location here() { return std::source_location::current(); }
  };
  // Captured once, so the expected text and the composed text use the same line and column.
  const std::source_location where = FakeLocation::here();
  const std::string description = host::describe_failure(where, "boom");
  const std::string location =
      std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
  EXPECT_EQ(description, "panicked at " + location + ":\nboom");
  // Without a message the colon and the line break are left out too.
  EXPECT_EQ(host::describe_failure(where, ""), "panicked at " + location);
  EXPECT_EQ(host::compose_fatal_error_text(description),
            "Tavelo Player encountered an unexpected error:\n\npanicked at " + location + ":\nboom");
  EXPECT_EQ(host::kFatalErrorCaption, "Tavelo Player Error");
}

// The box process is /bin/true here, and without a display no box can be shown in-process; the process must still end at once with the fatal
// exit code, without running exit handlers or unwinding.
void without_display() {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // Any output makes the "^$" patterns below fail, so this line shows up if the process leaves
  // through a normal exit.
  std::atexit([] { std::fputs("exit handler ran", stderr); });
}

TEST(FatalErrorDeathTest, EveryKindOfFatalErrorEndsTheProcessWithoutExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs the failure off the main thread. The join is not expected to return, since the whole
  // process ends.
  const auto on_worker = [](auto body) {
    std::thread(body).join();
  };
  EXPECT_EXIT(
      {
        without_display();
        host::install_fatal_error_hook(host::gtk_fatal_error_box("/bin/true"));
        host::fatal("boom");
      },
      testing::ExitedWithCode(host::kFatalErrorExitCode), "^$");
  // An exception that leaves a thread's function calls std::terminate, so this covers the
  // terminate path, and the two cases after it cover signals.
  EXPECT_EXIT(
      {
        without_display();
        host::install_fatal_error_hook(host::gtk_fatal_error_box("/bin/true"));
        on_worker([] { throw std::runtime_error("uncaught"); });
      },
      testing::ExitedWithCode(host::kFatalErrorExitCode), "^$");
  EXPECT_EXIT(
      {
        without_display();
        host::install_fatal_error_hook(host::gtk_fatal_error_box("/bin/true"));
        on_worker([] { std::raise(SIGSEGV); });
      },
      testing::ExitedWithCode(host::kFatalErrorExitCode), "^$");
  EXPECT_EXIT(
      {
        without_display();
        host::install_fatal_error_hook(host::gtk_fatal_error_box("/bin/true"));
        std::abort();
      },
      testing::ExitedWithCode(host::kFatalErrorExitCode), "^$");
}

}  // namespace
