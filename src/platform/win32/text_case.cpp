/*
 * Lower-cases UTF-8 by way of UTF-16, with invariant-locale rules so that the user's language does
 * not change the result.
 */
#include "platform/text_case.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {

std::string lower_case_text(std::string_view utf8) {
  const std::wstring wide = widen(utf8);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Without a buffer the call only returns the length needed, in UTF-16 units. If that fails, the
  // text comes back unchanged.
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, nullptr, 0,
                                     nullptr, nullptr, 0);
  if (length <= 0) return std::string(utf8);
  std::wstring lowered(static_cast<std::size_t>(length), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, lowered.data(), length, nullptr,
                  nullptr, 0);
  return narrow(lowered);
}

}  // namespace platform
