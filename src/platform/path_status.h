#pragma once
// File-system status checks on paths.
#include <string>

namespace platform {

// True when the status of the path (following links) can be read.
bool path_status_readable(const std::string& path);

}  // namespace platform
