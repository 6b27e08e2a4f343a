#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace platform {

std::string system_error_text(SystemError error) {
  char buffer[256];
  // GNU strerror_r: answers a pointer to the message, which may or may not be the buffer.
  const char* message = strerror_r(error.code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error.code);
}

SystemError last_system_error() { return {errno}; }

SystemError out_of_memory_error() { return {ENOMEM}; }

SystemError invalid_argument_error() { return {EINVAL}; }

}  // namespace platform
