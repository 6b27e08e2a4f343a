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
  using Test = std::function<bool(const std::string& path)>;
  // `denies_within` defaults to `denies`.
  explicit PathDenyRule(Test denies, Test denies_within = {})
      : denies_(std::move(denies)), denies_within_(denies_within ? std::move(denies_within) : denies_) {}

  // True when the path (as the command will use it) is covered by a deny entry.
  bool denies(const std::string& path) const { return denies_(path); }
  // True as well when the path holds a denied item: a deletion of it is refused.
  bool denies_within(const std::string& path) const { return denies_within_(path); }

 private:
  Test denies_;
  Test denies_within_;
};

// The rule of the scope's deny entries (its allow entries play no part): a path is denied when
// a deny pattern covers it lexically normalised or with its links resolved, or when its links
// cannot be resolved; a deletion also when a denied item lies below the path.
PathDenyRule path_deny_rule_from_scope(const manifest::PathScope& scope);

// The reason that stands in a command's error template in place of the system error.
inline constexpr const char* PATH_DENIED_REASON = "access denied by the file-system scope";

}  // namespace commands
