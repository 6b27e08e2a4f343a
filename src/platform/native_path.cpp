#include "platform/native_path.h"

#include <algorithm>

#include "platform/path_status.h"

namespace platform {
namespace {

constexpr std::string_view long_path_prefix = "\\\\?\\";

std::string_view strip_long_path_prefixes(std::string_view path) {
  while (path.starts_with(long_path_prefix)) path.remove_prefix(long_path_prefix.size());
  return path;
}

}  // namespace

std::string normalize_native_path(std::string_view path) {
  std::string rewritten(strip_long_path_prefixes(path));
  if (rewritten.size() == path.size()) return rewritten;
  return platform::path_status_readable(rewritten) ? rewritten : std::string(path);
}

std::string normalize_windows_native_path(std::string_view path,
                                          const std::function<bool(const std::string&)>& status_readable) {
  std::string rewritten(strip_long_path_prefixes(path));
  std::replace(rewritten.begin(), rewritten.end(), '/', '\\');
  return status_readable(rewritten) ? rewritten : std::string(path);
}

}  // namespace platform
