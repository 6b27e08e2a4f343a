/*
 * Makes SystemError values from Win32 codes and turns them into UTF-8 messages that end with the
 * code.
 */
#include "platform/system_error.h"

#include <windows.h>

#include <fmt/format.h>

#include "platform/win32/wide_text.h"

namespace platform {

std::string system_error_text(SystemError error) {
  wchar_t* message = nullptr;
  // The system allocates the message and stores its address through the fifth argument, hence the
  // cast. Inserts such as %1 stay unexpanded because no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length != 0 && message != nullptr) {
    std::wstring_view view(message, length);
    while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r')) view.remove_suffix(1);
    text = narrow(view);
  }
  if (message != nullptr) ::LocalFree(message);
  if (text.empty()) text = "Unknown error";
  return fmt::format("{} (os error {})", text, error.code);
}

// Call it straight after the failing call: a later Win32 call on the thread may overwrite the
// code.
SystemError last_system_error() { return {static_cast<int>(::GetLastError())}; }

SystemError out_of_memory_error() { return {ERROR_NOT_ENOUGH_MEMORY}; }

SystemError invalid_argument_error() { return {ERROR_INVALID_PARAMETER}; }

}  // namespace platform
