#pragma once
// Paths compared as paths, component by component, with this platform's separators: repeated
// separators, a trailing separator and interior "." components do not count.
#include <string>
#include <string_view>

namespace platform {

// A text that is equal for two paths exactly when they name the same path lexically.
std::string comparable_path_key(std::string_view path);

// True when the key names the folder's key itself or a path below it (both from
// comparable_path_key).
bool path_key_within(std::string_view key, std::string_view folder_key);

}  // namespace platform
