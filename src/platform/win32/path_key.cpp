#include "platform/path_key.h"

#include <cctype>

namespace platform {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string comparable_path_key(std::string_view path) {
  // "\" and "/" both separate; repeated and trailing separators and every "." after the first
  // component drop. The prefix (a drive "C:", a root, "\\?\" or "\\server") is kept apart: a
  // long-path prefix makes a different key, and the drive letter compares without case. The key
  // joins components with "\".
  std::string key;
  std::string_view rest = path;
  if (rest.starts_with("\\\\?\\")) {
    key = "\\\\?\\";
    rest.remove_prefix(4);
  } else if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    key = "\\\\";  // a UNC path: "\\server\share\..."
    rest.remove_prefix(2);
  }
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
    key.push_back(':');
    rest.remove_prefix(2);
  }
  const bool rooted = !rest.empty() && is_separator(rest.front());
  if (rooted) key.push_back('\\');
  const std::size_t body_start = key.size();
  bool at_start = true;
  std::size_t position = 0;
  while (position < rest.size()) {
    std::size_t end = position;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view component = rest.substr(position, end - position);
    if (!component.empty()) {
      if (component != "." || (at_start && !rooted)) {
        if (key.size() > body_start && key.back() != '\\') key.push_back('\\');
        key.append(component);
      }
      at_start = false;
    }
    position = end + 1;
  }
  return key;
}

bool path_key_within(std::string_view key, std::string_view folder_key) {
  if (!key.starts_with(folder_key)) return false;
  if (key.size() == folder_key.size()) return true;
  return folder_key.ends_with('\\') || key[folder_key.size()] == '\\';
}

}  // namespace platform
