#pragma once
// Hands an address to the program the desktop opens it with (the system browser for https, the
// mail program for mailto), as the opener plug-in and the window's navigation policy do.
#include <optional>
#include <string>

namespace shell {

// nullopt when the address was handed over, else "failed to open URL: REASON".
std::optional<std::string> open_with_system(const std::string& url);

}  // namespace shell
