/*
 * Arms one deliberate failure: a GLib timer fires once on the main loop and raises the chosen
 * fault there or on detached threads. If the options name an exit marker, an atexit handler writes
 * that file, which shows that the process ended through its normal exit handlers.
 */
#include "automation_fault.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <chrono>
#include <thread>

#include <glib.h>

#include "fatal_error.h"

namespace host {

namespace {

// Time for the page to load before the fault.
constexpr guint kFaultDelayMs = 1500;

// Global because an atexit handler takes no argument. It is constructed before the handler is
// registered, so it is still alive when the handler runs.
std::string g_exit_marker;

void write_exit_marker() {
  if (std::FILE* file = std::fopen(g_exit_marker.c_str(), "w")) {
    std::fputs("exit handlers ran\n", file);
    std::fclose(file);
  }
}

gboolean raise_fault(gpointer data) {
  switch (*static_cast<AutomationFault*>(data)) {
    case AutomationFault::fatal_on_worker:
      std::thread([] { fatal("forced fatal error on a worker thread"); }).detach();
      break;
    case AutomationFault::fatal_on_main_loop:
      fatal("forced fatal error on the main loop");
    case AutomationFault::fatal_on_two_workers:
      // The second a moment after the first, so that its box opens while the first is shown.
      std::thread([] { fatal("forced fatal error on the first worker thread"); }).detach();
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        fatal("forced fatal error on the second worker thread");
      }).detach();
      break;
    case AutomationFault::crash_signal:
      std::thread([] { std::raise(SIGSEGV); }).detach();
      break;
  }
  // Removes the timer, so the fault is raised once.
  return G_SOURCE_REMOVE;
}

}  // namespace

void schedule_automation_fault(const HostOptions& options) {
  if (!options.automation || !options.fault) return;
  if (!options.exit_marker.empty()) {
    g_exit_marker = options.exit_marker;
    std::atexit(write_exit_marker);
  }
  // The callback gets its own heap copy of the fault, since the options may be gone when the timer
  // fires.
  g_timeout_add(kFaultDelayMs, raise_fault, new AutomationFault(*options.fault));
}

}  // namespace host
