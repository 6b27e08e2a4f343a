#include "platform/path_key.h"

namespace platform {

std::string comparable_path_key(std::string_view path) {
  // Components joined by single separators. A leading "/" is the root; a "." that opens a
  // relative path stays (it makes the path explicitly relative), every other "." and every
  // empty component (repeated or trailing separators) drops.
  const bool rooted = !path.empty() && path.front() == '/';
  std::string key = rooted ? "/" : "";
  bool at_start = true;
  std::size_t position = 0;
  while (position < path.size()) {
    std::size_t end = path.find('/', position);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(position, end - position);
    if (!component.empty()) {
      if (component != "." || (at_start && !rooted)) {
        if (!key.empty() && key.back() != '/') key.push_back('/');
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
  return folder_key.ends_with('/') || key[folder_key.size()] == '/';
}

}  // namespace platform
