/*
 * Expands a capability's permission list into command grants and two scopes. Each identifier is
 * split by find_plugin into a plug-in and a remainder, which names a scope object, a single
 * command or a set of commands. Commands are granted as they are met, while scope entries from all
 * permissions gather in one ScopeLists and become the PathScope and UrlScope after the loop. The
 * first thing that does not resolve throws, so no partly filled set is returned.
 */
#include "manifest/permission_resolver.h"

#include <algorithm>
#include <stdexcept>

namespace manifest {
namespace {

using nlohmann::json;

struct ScopeLists {
  std::vector<PathPattern> fs_allow, fs_deny;
  std::vector<std::string> url_allow, url_deny;
};

// Being noreturn, it may end functions such as entry_text and find_plugin that have no value left
// to return.
[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("capability: " + what); }

// A scope entry is a plain pattern string or an object with one key, "path" or "url".
std::string entry_text(const json& entry, const char* key, const std::string& where) {
  if (entry.is_string()) return entry.get<std::string>();
  if (entry.is_object() && entry.contains(key) && entry[key].is_string()) return entry[key].get<std::string>();
  fail(where + ": scope entry " + entry.dump() + " has no \"" + key + "\"");
}

// Adds to the lists and never replaces, so the scopes of several permissions merge. An absent side
// adds nothing.
void add_scope(const std::string& plugin, const json& scope, const PathVariables& variables, ScopeLists& lists,
               const std::string& where) {
  for (const char* side : {"allow", "deny"}) {
    if (!scope.contains(side)) continue;
    for (const auto& entry : scope[side]) {
      bool allow = std::string_view(side) == "allow";
      if (plugin == "opener") {
        (allow ? lists.url_allow : lists.url_deny).push_back(entry_text(entry, "url", where));
      } else if (plugin == "fs") {
        (allow ? lists.fs_allow : lists.fs_deny).push_back(PathPattern::compile(entry_text(entry, "path", where), variables));
      } else {
        fail(where + ": the plug-in " + plugin + " has no scope");
      }
    }
  }
}

// `data` points into the built-in JSON, which must outlive this object.
struct Plugin {
  std::string name;
  const json* data;
};

// The plug-in whose prefix starts the permission identifier, and the rest after "<prefix>:".
std::pair<Plugin, std::string> find_plugin(const json& builtin, const std::string& identifier) {
  for (const auto& [name, data] : builtin.at("plugins").items()) {
    // The colon is part of the comparison, so the prefix "fs" does not claim "fsx:read". For
    // "fs:allow-read-file" the remainder is "allow-read-file".
    std::string prefix = data.at("prefix").get<std::string>() + ":";
    if (identifier.starts_with(prefix)) return {{name, &data}, identifier.substr(prefix.size())};
  }
  fail("unknown permission " + identifier);
}

}  // namespace

PermissionSet resolve_permissions(const json& capability, const json& builtin, const PathVariables& variables) {
  CommandGrant grant;
  grant.context = capability.value("local", true) ? ExecutionContext::local : ExecutionContext::remote;
  grant.windows = capability.at("windows").get<std::vector<std::string>>();
  // A grant without a window pattern could never match a caller.
  if (grant.windows.empty()) fail("names no window");

  PermissionSet permissions;
  ScopeLists scopes;
  for (const auto& permission : capability.at("permissions")) {
    if (permission.is_object()) {
      std::string identifier = permission.at("identifier").get<std::string>();
      auto [plugin, rest] = find_plugin(builtin, identifier);
      if (rest != "scope") fail("the permission object " + identifier + " is not a scope");
      // The permission object carries "allow" and "deny" next to "identifier", so it is passed as
      // the scope itself.
      add_scope(plugin.name, permission, variables, scopes, identifier);
      continue;
    }
    std::string identifier = permission.get<std::string>();
    auto [plugin, rest] = find_plugin(builtin, identifier);
    const json& data = *plugin.data;
    std::vector<std::string> commands;
    // "allow-read-file" loses its first 6 characters and becomes the command "read_file", which
    // the plug-in must list. This test precedes the set lookup, so a set whose name starts with
    // "allow-" is never reached.
    if (rest.starts_with("allow-")) {
      std::string command = rest.substr(6);
      std::replace(command.begin(), command.end(), '-', '_');
      const auto& known = data.at("commands");
      if (std::find(known.begin(), known.end(), command) == known.end()) fail("unknown permission " + identifier);
      commands.push_back(command);
    } else if (data.contains("sets") && data["sets"].contains(rest)) {
      commands = data["sets"][rest].get<std::vector<std::string>>();
      // A set may bring its own scope, which applies as soon as the set is granted.
      if (data.contains("scopes") && data["scopes"].contains(rest)) {
        add_scope(plugin.name, data["scopes"][rest], variables, scopes, identifier);
      }
    } else {
      fail("unknown permission " + identifier);
    }
    // The key uses the plug-in's name, not the prefix matched above, which may differ.
    for (const auto& command : commands) permissions.grant("plugin:" + plugin.name + "|" + command, grant);
  }
  // The scopes belong to the whole set and are not tied to the window or context of the grant.
  permissions.set_fs_scope(PathScope(std::move(scopes.fs_allow), std::move(scopes.fs_deny)));
  permissions.set_opener_scope(UrlScope(std::move(scopes.url_allow), std::move(scopes.url_deny)));
  return permissions;
}

}  // namespace manifest
