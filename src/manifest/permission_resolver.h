#pragma once
// Resolves a capability (which permissions a window gets) against the shell's built-in
// permission sets into the grant of command keys and the global scopes.
#include <nlohmann/json.hpp>

#include "manifest/path_variables.h"
#include "manifest/permission_set.h"

namespace manifest {

// `builtin`: {"plugins": {<name>: {"prefix", "commands", "sets": {<set>: [commands]},
// "scopes": {<set>: {"allow": [{"url"|"path": ...}], "deny": [...]}}}}}.
// `capability`: {"local", "windows", "permissions": ["<prefix>:<set>" | "<prefix>:allow-<command>"
// | {"identifier": "fs:scope", "allow": [...], "deny": [...]}]}.
// Throws std::invalid_argument naming the first permission or entry that does not resolve.
PermissionSet resolve_permissions(const nlohmann::json& capability, const nlohmann::json& builtin,
                                  const PathVariables& variables);

}  // namespace manifest
