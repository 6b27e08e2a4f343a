// Copies a UTF-8 text into a caller's buffer of `size` bytes: NUL-terminated, cut at size - 1
// bytes or before, at a character boundary.
#pragma once

#include <cstring>

// The longest prefix of `text` (`length` bytes) of at most `limit` bytes that ends at a character
// boundary.
inline size_t utf8_prefix_length(const char* text, size_t length, size_t limit) {
  size_t cut = length < limit ? length : limit;
  // A continuation byte (10xxxxxx) right after the cut means the cut splits a character.
  while (cut > 0 && cut < length && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Returns the number of bytes copied (without the NUL); 0 for a missing text or buffer.
inline int copy_text(const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (!text) return 0;
  const size_t copied = utf8_prefix_length(text, std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}
