// Tavelo Player's desktop host.
#include <cstring>
#include <filesystem>
#include <string_view>

#include "fatal_error.h"
#include "fatal_error_box.h"
#include "host_options.h"
#include "host_run.h"
#include "web_process_environment.h"

int main(int argc, char** argv) {
  // The fatal-error box of another process of ours (see fatal_error_box.h).
  if (argc == 3 && std::string_view(argv[1]) == host::kFatalErrorBoxSwitch) {
    return host::run_fatal_error_box_process(argv[2]);
  }

  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  host::install_fatal_error_hook(error ? std::string(argv[0]) : executable.string());

  const host::HostOptions options = host::parse_host_options(argc, argv);
  const std::filesystem::path program = error ? std::filesystem::path(argv[0]) : executable;
  host::prepare_web_process_environment(program, options.automation);
  host::run(options, host::web_extension_folder(program));
}
