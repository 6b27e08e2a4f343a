#include "manifest/path_scope.h"

#include <system_error>

namespace manifest {

PathScope::PathScope(std::vector<PathPattern> allow, std::vector<PathPattern> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

bool PathScope::allows_form(const std::filesystem::path& path) const {
  auto components = split_path_components(path.string());
  for (const auto& pattern : deny_) {
    if (pattern.matches(components)) return false;
  }
  for (const auto& pattern : allow_) {
    if (pattern.matches(components)) return true;
  }
  return false;
}

bool PathScope::allows(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return false;
  std::filesystem::path normal = path.lexically_normal();
  if (!allows_form(normal)) return false;
  // Resolves the links of the part that exists, so a file about to be created behind a link
  // is judged by where it would land.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(normal, error);
  return error || allows_form(resolved);
}

UrlScope::UrlScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

bool UrlScope::allows(std::string_view url) const {
  for (const auto& pattern : deny_) {
    if (url_glob_matches(pattern, url)) return false;
  }
  for (const auto& pattern : allow_) {
    if (url_glob_matches(pattern, url)) return true;
  }
  return false;
}

}  // namespace manifest
