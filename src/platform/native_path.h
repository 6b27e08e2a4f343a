#pragma once
// The native path rule: the one spelling under which a path from the page reaches the file system
// and the mapped-file cache. Below both the command layer and the media engine, which share it.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Strips every leading "\\?\" long-path prefix and keeps the result when its status can be
// read, else answers the path exactly as given. On POSIX "/" stays: a backslash is an ordinary
// file-name character there. Never fails.
std::string normalize_native_path(std::string_view path);

// The Windows form of the rule: strips every leading "\\?\", turns "/" into "\" and keeps the
// result when `status_readable` says so, else answers the path as given.
std::string normalize_windows_native_path(std::string_view path,
                                          const std::function<bool(const std::string&)>& status_readable);

}  // namespace platform
