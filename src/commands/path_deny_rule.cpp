/*
 * Builds the deny rule from a scope's deny entries alone; both tests capture that reduced scope by
 * value.
 */
#include "commands/path_deny_rule.h"

namespace commands {

PathDenyRule path_deny_rule_from_scope(const manifest::PathScope& scope) {
  const manifest::PathScope deny({}, scope.deny());
  return PathDenyRule([deny](const std::string& path) { return deny.denies(path); },
                      [deny](const std::string& path) { return deny.denies_within(path); });
}

}  // namespace commands
