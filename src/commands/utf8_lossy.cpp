#include "commands/utf8_lossy.h"

#include <cstddef>

namespace commands {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct SequenceRule {
  std::size_t continuation_bytes = 0;  // 0: the byte cannot start a sequence
  unsigned char second_low = 0x80;     // allowed range of the first continuation byte
  unsigned char second_high = 0xBF;
};

// The continuation bytes a lead byte asks for, and the narrower range of the first of them that
// excludes overlong forms, surrogates and code points above U+10FFFF.
SequenceRule rule_for_lead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      // Copy a whole run of ASCII at once.
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      text.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    const SequenceRule rule = rule_for_lead(lead);
    if (rule.continuation_bytes == 0) {
      text.append(replacement_character);
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    unsigned char low = rule.second_low;
    unsigned char high = rule.second_high;
    bool complete = true;
    for (std::size_t k = 0; k < rule.continuation_bytes; ++k, ++end) {
      if (end >= bytes.size()) {
        complete = false;
        break;
      }
      const auto byte = static_cast<unsigned char>(bytes[end]);
      if (byte < low || byte > high) {
        complete = false;
        break;
      }
      low = 0x80;
      high = 0xBF;
    }
    if (complete) {
      text.append(bytes.substr(i, end - i));
    } else {
      text.append(replacement_character);
    }
    i = end;
  }
  return text;
}

}  // namespace commands
