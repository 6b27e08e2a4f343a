/*
 * Decides whether a path or URL falls inside a scope, with deny patterns overriding allow
 * patterns. A path is judged in two forms, the lexically normalised one and the one with links
 * resolved; both are split into components and handed to the PathPattern objects. If links cannot
 * be resolved, the answer is always the restrictive one: not allowed, or denied. URLs are matched
 * as plain text.
 */
#include "manifest/path_scope.h"

#include <optional>
#include <system_error>

namespace manifest {

PathScope::PathScope(std::vector<PathPattern> allow, std::vector<PathPattern> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

bool PathScope::allows_form(const std::filesystem::path& path) const {
  auto components = split_path_components(path.string());
  for (const auto& pattern : allow_) {
    if (pattern.matches(components)) return true;
  }
  return false;
}

// With `within` set, a pattern for something below the path counts too: a deny on "/a/b/c" then
// also hits "/a/b".
bool PathScope::denied_form(const std::filesystem::path& path, bool within) const {
  auto components = split_path_components(path.string());
  for (const auto& pattern : deny_) {
    if (pattern.matches(components) || (within && pattern.matches_below(components))) return true;
  }
  return false;
}

namespace {

// The path with the links of its existing part resolved (a file about to be created behind a
// link is judged by where it would land); nullopt when they cannot be resolved.
std::optional<std::filesystem::path> resolved_form(const std::filesystem::path& normal) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(normal, error);
  if (error) return std::nullopt;
  return resolved;
}

}  // namespace

bool PathScope::denies(const std::filesystem::path& path) const {
  const std::filesystem::path normal = path.lexically_normal();
  // The written form is tested first, which spares the file-system access when it already settles
  // the answer.
  if (denied_form(normal, false)) return true;
  const auto resolved = resolved_form(normal);
  return !resolved || denied_form(*resolved, false);
}

bool PathScope::denies_within(const std::filesystem::path& path) const {
  const std::filesystem::path normal = path.lexically_normal();
  if (denied_form(normal, true)) return true;
  const auto resolved = resolved_form(normal);
  return !resolved || denied_form(*resolved, true);
}

// Both forms must be allowed and neither denied. A link inside an allowed folder that points to
// "/etc/passwd" passes in its written form and fails in its resolved one.
bool PathScope::allows(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return false;
  const std::filesystem::path normal = path.lexically_normal();
  if (denied_form(normal, false) || !allows_form(normal)) return false;
  const auto resolved = resolved_form(normal);
  return resolved && !denied_form(*resolved, false) && allows_form(*resolved);
}

UrlScope::UrlScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

// Denies are tried first, so list order never lets an allow win; a URL that no pattern covers is
// refused.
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
