/*
 * Trims white space from UTF-8 text and checks that bytes are well-formed, both through one small
 * decoder. The decoder validates nothing, so trimming relies on well-formed input, while the
 * validator checks lead and continuation bytes before decoding. The trimmed result is a view into
 * the caller's bytes and must not outlive them.
 */
#include "text/unicode_white_space.h"

#include <cstddef>

namespace text {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point that starts at `position` of well-formed UTF-8, and its length.
char32_t decode_at(std::string_view utf8, std::size_t position, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(utf8[position]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The mask keeps the lead's payload bits: E2 has length 3, so 0x0F leaves 2, and the following
  // 80 83 make U+2003.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length && position + i < utf8.size(); ++i)
    c = (c << 6) | (static_cast<unsigned char>(utf8[position + i]) & 0x3F);
  return c;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t length = 0;
    if (!is_unicode_white_space(decode_at(utf8, begin, length))) break;
    begin += length;
  }
  std::size_t end = utf8.size();
  // Stops at `begin`, so text of nothing but white space gives an empty view.
  while (end > begin) {
    // Walks back to the lead byte so a character is cut whole: a trailing E3 80 80 is decoded from
    // E3 as U+3000.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(utf8[start]))) --start;
    std::size_t length = 0;
    if (!is_unicode_white_space(decode_at(utf8, start, length))) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, minimum = 0x10000;
    } else {
      // Stray continuation bytes, C0 and C1 (overlong forms only) and F5 upwards.
      return false;
    }
    // Must precede the loop, which reads all `length` bytes.
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if (!is_continuation(static_cast<unsigned char>(bytes[i + k]))) return false;
    std::size_t decoded_length = 0;
    const char32_t c = decode_at(bytes, i, decoded_length);
    // E0 80 80 decodes to 0, below the minimum 0x800, and F4 90 80 80 to 0x110000, so both are
    // refused.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace text
