/*
 * Wraps the C library's process-wide environment calls and copies values out, so a later change
 * cannot invalidate an answer.
 */
#include "platform/environment.h"

#include <cstdlib>

#include <sys/stat.h>

namespace platform {

std::optional<std::string> read_environment_variable(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

tl::expected<void, SystemError> set_environment_variable(const std::string& name, std::string_view value) {
  // The view need not end in a null byte, so it is copied first; the 1 replaces an existing value.
  if (::setenv(name.c_str(), std::string(value).c_str(), 1) != 0) return tl::unexpected(last_system_error());
  return {};
}

tl::expected<void, SystemError> remove_environment_variable(const std::string& name) {
  if (::unsetenv(name.c_str()) != 0) return tl::unexpected(last_system_error());
  return {};
}

bool nvidia_gl_driver_present() {
  struct stat st {};
  return ::stat("/proc/driver/nvidia/version", &st) == 0;
}

}  // namespace platform
