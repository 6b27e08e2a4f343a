/*
 * Stores command grants by key and answers whether a window in a given context may call a command;
 * an unknown key is refused.
 */
#include "manifest/permission_set.h"

namespace manifest {

// A repeated key gains another grant; the earlier ones stay.
void PermissionSet::grant(std::string key, CommandGrant grant) {
  grants_[std::move(key)].push_back(std::move(grant));
}

bool PermissionSet::allows_command(std::string_view key, std::string_view window_label, ExecutionContext context) const {
  auto it = grants_.find(key);
  if (it == grants_.end()) return false;
  for (const auto& grant : it->second) {
    // Context and window must match within the same grant.
    if (grant.context != context) continue;
    for (const auto& pattern : grant.windows) {
      if (url_glob_matches(pattern, window_label)) return true;
    }
  }
  return false;
}

std::vector<std::string> PermissionSet::keys() const {
  std::vector<std::string> keys;
  keys.reserve(grants_.size());
  for (const auto& [key, grants] : grants_) keys.push_back(key);
  return keys;
}

}  // namespace manifest
