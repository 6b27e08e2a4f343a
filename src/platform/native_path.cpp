/*
 * Peels prefixes off a view of the caller's text, which must outlive the result.
 */
#include "platform/native_path.h"

namespace platform {

std::string_view strip_long_path_prefixes(std::string_view path) {
  constexpr std::string_view long_path_prefix = "\\\\?\\";
  while (path.starts_with(long_path_prefix)) path.remove_prefix(long_path_prefix.size());
  return path;
}

}  // namespace platform
