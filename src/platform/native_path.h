#pragma once
// The native path rule: the one spelling under which a path from the page reaches the file system
// and the mapped-file cache. Below both the command layer and the media engine, which share it.
// Each system has its own rule (posix/native_path.cpp, win32/native_path.cpp); the build picks it.
#include <string>
#include <string_view>

namespace platform {

// Windows: strips every leading "\\?\" long-path prefix, turns "/" into "\" and keeps the result
// when its status can be read (following links), else answers the path exactly as given.
// POSIX: the same without the separator rewrite ("\" is an ordinary file-name character there).
// Never fails.
std::string normalize_native_path(std::string_view path);

// `path` without its leading "\\?\" prefixes, however many; the step both rules share.
std::string_view strip_long_path_prefixes(std::string_view path);

}  // namespace platform
