#pragma once
// Paths compared as paths, component by component, with this platform's separators: repeated
// separators, a trailing separator and interior "." components do not count.
#include <string>
#include <string_view>

namespace platform {

// A text that is equal for two paths exactly when they name the same path lexically.
std::string comparable_path_key(std::string_view path);

}  // namespace platform
