#pragma once
// Paths that the path commands refuse: those that the file-system scope denies (the web
// engine's own data folder), so the native commands cannot reach what the fs plug-in may not.
// The host registers one in the application state; without one nothing is refused.
#include <functional>
#include <string>
#include <utility>

#include "manifest/path_scope.h"

namespace commands {

class PathDenyRule {
 public:
  explicit PathDenyRule(std::function<bool(const std::string& path)> denies) : denies_(std::move(denies)) {}

  // True when the path (as the command will use it) is covered by a deny entry.
  bool denies(const std::string& path) const { return denies_(path); }

 private:
  std::function<bool(const std::string& path)> denies_;
};

// The rule of the scope's deny entries (its allow entries play no part): a path is denied when
// a deny pattern covers it lexically normalised or, when it exists, with its links resolved.
PathDenyRule path_deny_rule_from_scope(const manifest::PathScope& scope);

// The reason that stands in a command's error template in place of the system error.
inline constexpr const char* PATH_DENIED_REASON = "access denied by the file-system scope";

}  // namespace commands
