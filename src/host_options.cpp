/*
 * Turns the command line into HostOptions in one pass, skipping the program name at index 0. The
 * fault and the marker are collected in locals and copied out only after the loop, so --automation
 * counts wherever it stands. When a fault or marker switch is repeated, the last one wins.
 */
#include "host_options.h"

#include <string_view>
#include <vector>

namespace host {

HostOptions parse_host_options(int argc, const char* const* argv) {
  HostOptions options;
  std::optional<AutomationFault> fault;
  std::string marker;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--automation") {
      options.automation = true;
    } else if (argument == "--automation-fatal=worker") {
      fault = AutomationFault::fatal_on_worker;
    } else if (argument == "--automation-fatal=main-loop") {
      fault = AutomationFault::fatal_on_main_loop;
    } else if (argument == "--automation-fatal=two-workers") {
      fault = AutomationFault::fatal_on_two_workers;
    } else if (argument == "--automation-fatal=signal") {
      fault = AutomationFault::crash_signal;
    } else if (argument.starts_with("--automation-exit-marker=")) {
      marker = argument.substr(std::string_view("--automation-exit-marker=").size());
    }
  }
  if (options.automation) {
    options.fault = fault;
    // A marker given without a fault is dropped, leaving exit_marker empty.
    if (fault) options.exit_marker = marker;
  }
  return options;
}

}  // namespace host
