// Tavelo Player's desktop host.
#include <string>
#include <string_view>

#include "fatal_error.h"
#include "fatal_error_box.h"
#include "host_options.h"
#include "host_run.h"
#include "platform/executable_path.h"
#include "web_process_environment.h"

// The options are parsed after the hook is installed, so a fatal error in them already has its
// box. host::run never returns, which is why nothing follows it.
int main(int argc, char** argv) {
  // The fatal-error box of another process of ours (see fatal_error_box.h).
  if (argc == 3 && std::string_view(argv[1]) == host::kFatalErrorBoxSwitch) {
    return host::run_fatal_error_box_process(argv[2]);
  }

  // argv[0] is the fallback when the platform cannot name the executable; the error box and both
  // web-process calls share this path.
  const std::string executable = platform::executable_path().value_or(argv[0]);
  host::install_fatal_error_hook(host::gtk_fatal_error_box(executable));

  const host::HostOptions options = host::parse_host_options(argc, argv);
  host::prepare_web_process_environment(executable, options.automation);
  host::run(options, host::web_extension_folder(executable));
}
