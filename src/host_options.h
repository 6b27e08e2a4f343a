#pragma once
// The host's command line: only the WebDriver switch and, under it, test faults.
#include <optional>
#include <string>

namespace host {

// A fatal error forced for end-to-end tests; accepted only together with --automation.
enum class AutomationFault { fatal_on_worker, fatal_on_main_loop, crash_signal, fatal_on_two_workers };

struct HostOptions {
  bool automation = false;
  std::optional<AutomationFault> fault;
  // With a fault: a file the process writes from an exit handler, which must never appear.
  std::string exit_marker;
};

// Unknown arguments are ignored; the fault switches are ignored without --automation.
HostOptions parse_host_options(int argc, const char* const* argv);

}  // namespace host
