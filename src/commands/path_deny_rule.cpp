#include "commands/path_deny_rule.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "manifest/scope_pattern.h"

namespace commands {
namespace {

bool covered(const std::vector<manifest::PathPattern>& patterns, const std::filesystem::path& path) {
  const auto components = manifest::split_path_components(path.string());
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const manifest::PathPattern& pattern) { return pattern.matches(components); });
}

}  // namespace

PathDenyRule path_deny_rule_from_scope(const manifest::PathScope& scope) {
  return PathDenyRule([deny = scope.deny()](const std::string& path) {
    const std::filesystem::path given(path);
    if (covered(deny, given.lexically_normal())) return true;
    // A link (or "..") that leads into a denied folder is denied as well.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(given, error);
    return !error && covered(deny, resolved);
  });
}

}  // namespace commands
