// Copies a UTF-8 text into a caller's buffer of `size` bytes: NUL-terminated, cut at size - 1
// bytes or before, at a character boundary.
#pragma once

#include <cstring>

// Returns the number of bytes copied (without the NUL); 0 for a missing text or buffer.
inline int copy_text(const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (!text) return 0;
  const size_t length = std::strlen(text);
  size_t copied = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
  // A continuation byte (10xxxxxx) right after the cut means the cut splits a character.
  while (copied > 0 && copied < length && (static_cast<unsigned char>(text[copied]) & 0xC0) == 0x80) --copied;
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}
