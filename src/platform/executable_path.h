#pragma once
// The path of this program's own executable file.
#include <optional>
#include <string>

namespace platform {

// Nothing when the system cannot tell.
std::optional<std::string> executable_path();

}  // namespace platform
