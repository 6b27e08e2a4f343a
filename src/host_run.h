#pragma once
#include <string>

#include "host_options.h"

namespace host {

// The host's life after the fatal-error hook: environment, engine objects, shell registrations,
// the application context (built on its own thread), the window event loop. Ends the process
// with the loop's exit code. `web_extension_folder` holds the page channel's web-process extension.
[[noreturn]] void run(const HostOptions& options, const std::string& web_extension_folder);

}  // namespace host
