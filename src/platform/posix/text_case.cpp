/*
 * Lower-cases UTF-8 text by way of ICU's UTF-16 strings, with the root locale so that the result
 * does not vary with the user's language.
 */
#include "platform/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace platform {

std::string lower_case_text(std::string_view utf8) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  return lowered;
}

}  // namespace platform
