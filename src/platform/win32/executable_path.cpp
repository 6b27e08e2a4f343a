/*
 * Asks Windows for the running program's path, retrying with a doubled buffer until the whole path
 * fits.
 */
#include "platform/executable_path.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {

std::optional<std::string> executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    // A result that fills the buffer means truncation: 260 characters grow to 520, then 1040.
    if (length < path.size()) {
      path.resize(length);
      return narrow(path);
    }
    if (path.size() >= 32768) return std::nullopt;  // longer than any Windows path
    path.resize(path.size() * 2);
  }
}

}  // namespace platform
