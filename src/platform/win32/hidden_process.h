#pragma once
// Child processes that open no window, read nothing and report through their standard output.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Runs `program` (a full path) with `arguments`, created with CREATE_NO_WINDOW, standard input
// from NUL and standard error discarded; waits for it to end and answers what it wrote to its
// standard output. Nothing when it cannot be started or its output cannot be read. The exit
// status is not looked at.
std::optional<std::string> run_hidden_process(const std::string& program, const std::vector<std::string>& arguments);

// One argument quoted for a command line so that the C runtime's parser (CommandLineToArgvW
// rules) gives it back unchanged.
std::string quote_command_line_argument(std::string_view argument);

}  // namespace platform
