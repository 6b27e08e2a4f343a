#pragma once
// Unicode's White_Space property on UTF-8 text.
#include <string_view>

namespace text {

// True for the 25 code points of Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// `utf8` (well-formed UTF-8) without White_Space code points at either end.
std::string_view trim_unicode_white_space(std::string_view utf8);

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace text
