#pragma once
// Warnings of the shell about what it could not do for the page (a command that failed
// unexpectedly, a file name it could not list), written to the standard error stream.
#include <string_view>

namespace shell {

void log_warning(std::string_view message);

}  // namespace shell
