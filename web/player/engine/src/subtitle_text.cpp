#include "subtitle_text.h"

#include <cstring>

namespace {

constexpr size_t kMaxTagBlock = 255;

// The field after the n-th comma (leading spaces and tabs skipped), or empty.
std::string_view after_commas(std::string_view line, int commas) {
  size_t pos = 0;
  for (int i = 0; i < commas; ++i) {
    pos = line.find(',', pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return line.substr(pos);
}

// Whether `block` holds the override `\<letter>` with `digit` ('\0' = any or none) after it. A
// letter right behind means another override (\bord, \blur, \iclip), which does not count.
bool has_override(std::string_view block, char letter, char digit) {
  for (size_t i = 0; i + 1 < block.size(); ++i) {
    if (block[i] != '\\' || block[i + 1] != letter) continue;
    const char next = i + 2 < block.size() ? block[i + 2] : '\0';
    if (digit) {
      if (next == digit) return true;
    } else if (!(next >= 'a' && next <= 'z') && !(next >= 'A' && next <= 'Z')) {
      return true;
    }
  }
  return false;
}

// The one tag an override block yields, or empty.
const char* tag_for_block(std::string_view block) {
  static constexpr struct {
    char letter;
    const char* open;
    const char* close;
  } kTags[] = {{'i', "<i>", "</i>"}, {'b', "<b>", "</b>"}, {'u', "<u>", "</u>"}};
  if (block.size() > kMaxTagBlock) return "";
  for (const auto& tag : kTags) {
    if (has_override(block, tag.letter, '1')) return tag.open;
    if (has_override(block, tag.letter, '0')) return tag.close;
    if (has_override(block, tag.letter, '\0')) return tag.open;
  }
  return "";
}

bool is_blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

std::string ass_event_text(std::string_view line) {
  const std::string_view text = after_commas(line, line.find("Dialogue:") != std::string_view::npos ? 9 : 8);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '{') {
      // An override block, braces nested: up to its matching close (or the end).
      size_t depth = 0;
      size_t j = i;
      for (; j < text.size(); ++j) {
        if (text[j] == '{') ++depth;
        if (text[j] == '}' && --depth == 0) break;
      }
      const size_t end = j < text.size() ? j : text.size();
      out += tag_for_block(text.substr(i + 1, end > i + 1 ? end - i - 1 : 0));
      i = end + 1;
      continue;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'N' || text[i + 1] == 'n')) {
      if (!out.empty()) out += '\n';
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string subtitle_text(const AVSubtitle& sub) {
  std::string out;
  bool first = true;
  for (unsigned i = 0; i < sub.num_rects; ++i) {
    const AVSubtitleRect* rect = sub.rects[i];
    if (!rect) continue;
    std::string area;
    if (rect->type == SUBTITLE_TEXT && rect->text) {
      area = rect->text;
    } else if (rect->type == SUBTITLE_ASS && rect->ass) {
      area = ass_event_text(rect->ass);
    } else {
      continue;
    }
    if (is_blank(area)) continue;
    if (!first) out += '\n';
    out += area;
    first = false;
  }
  return out;
}
