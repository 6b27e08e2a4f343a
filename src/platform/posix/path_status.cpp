/*
 * Tells whether stat succeeds on a path; a dangling symlink therefore answers false.
 */
#include "platform/path_status.h"

#include <sys/stat.h>

namespace platform {

bool path_status_readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace platform
