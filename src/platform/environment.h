#pragma once
// The process environment, and what start-up reads from the system to fill it.
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace platform {

// The variable's value, or nothing when it is not set. On Windows the value is read as UTF-16 and
// an unpaired surrogate comes back as its three-byte form, which is not valid UTF-8, so that a
// caller can tell a value that is not valid Unicode.
std::optional<std::string> read_environment_variable(const std::string& name);

// Sets the variable for this process and every child it starts later.
tl::expected<void, SystemError> set_environment_variable(const std::string& name, std::string_view value);

// Removes the variable from this process's environment.
tl::expected<void, SystemError> remove_environment_variable(const std::string& name);

// True when the NVIDIA GL offload variables can take effect: on Linux when the NVIDIA kernel
// driver is loaded (GL would otherwise look for a vendor library that is not there); on Windows
// always (the driver reads them when present and nothing else does).
bool nvidia_gl_driver_present();

}  // namespace platform
