/*
 * Drops long-path prefixes from a path, but keeps the original spelling when stat cannot reach the
 * shortened one.
 */
#include "platform/native_path.h"

#include "platform/path_status.h"

namespace platform {

std::string normalize_native_path(std::string_view path) {
  std::string rewritten(strip_long_path_prefixes(path));
  if (rewritten.size() == path.size()) return rewritten;
  return path_status_readable(rewritten) ? rewritten : std::string(path);
}

}  // namespace platform
