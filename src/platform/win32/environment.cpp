#include "platform/environment.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

// The Win32 environment block, not the C runtime's copy of it: child processes are created from
// the block, and the C runtime would not see changes made through SetEnvironmentVariableW.

namespace platform {

std::optional<std::string> read_environment_variable(const std::string& name) {
  const std::wstring wide_name = widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    if (length < value.size()) {
      value.resize(length);
      return narrow(value);
    }
    value.resize(length);  // the size asked for, terminator included
  }
}

tl::expected<void, SystemError> set_environment_variable(const std::string& name, std::string_view value) {
  if (!::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str())) return tl::unexpected(last_system_error());
  return {};
}

tl::expected<void, SystemError> remove_environment_variable(const std::string& name) {
  if (!::SetEnvironmentVariableW(widen(name).c_str(), nullptr) && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND)
    return tl::unexpected(last_system_error());
  return {};
}

bool nvidia_gl_driver_present() { return true; }

}  // namespace platform
