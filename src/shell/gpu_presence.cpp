/*
 * Scans the entries of /dev/dri for a render node; a directory that cannot be opened scans as
 * empty and gives false.
 */
#include "shell/gpu_presence.h"

#include <filesystem>

namespace shell {

bool machine_has_gpu() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace shell
