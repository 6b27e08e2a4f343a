/*
 * Strips long-path prefixes and turns forward slashes into backslashes, but keeps the given
 * spelling unless the rewritten path's status is readable.
 */
#include "platform/native_path.h"

#include <algorithm>

#include "platform/path_status.h"

namespace platform {

std::string normalize_native_path(std::string_view path) {
  std::string rewritten(strip_long_path_prefixes(path));
  std::replace(rewritten.begin(), rewritten.end(), '/', '\\');
  return path_status_readable(rewritten) ? rewritten : std::string(path);
}

}  // namespace platform
