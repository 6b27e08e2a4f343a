/*
 * Shows a modal error message with an OK button, widening both strings first, and returns once it
 * is dismissed.
 */
#include "platform/error_box.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {

void show_error_box(std::string_view caption, std::string_view text) {
  const std::wstring wide_text = widen(text);
  const std::wstring wide_caption = widen(caption);
  ::MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_ICONERROR | MB_OK);
}

}  // namespace platform
