/*
 * Resolves small capability documents against a hand-written table of three plugins, then asks the
 * result about commands, paths and links. An identifier such as "fs:allow-seek" becomes the key
 * "plugin:fs|seek", which is granted for the capability's windows and a context. The table is
 * local to these tests, so expected results can be worked out from it and do not move with the
 * application's manifest.
 */
#include "manifest/permission_resolver.h"
#include "manifest/permission_set.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using manifest::ExecutionContext;
using nlohmann::json;

// Identifiers in a capability start with the prefix, while command keys use the plugin's name:
// "core:window:allow-set-icon" grants "plugin:window|set_icon", with the hyphen turned into an
// underscore. A set such as "default" stands for the commands listed under it.
const json kBuiltin = json::parse(R"({"plugins": {
  "fs": {"prefix": "fs", "commands": ["open", "read", "seek", "fstat", "read_dir"],
         "sets": {"default": ["open", "read", "read_dir"]}},
  "window": {"prefix": "core:window", "commands": ["title", "set_icon"], "sets": {"default": ["title"]}},
  "opener": {"prefix": "opener", "commands": ["open_url"], "sets": {"default": ["open_url"]},
             "scopes": {"default": {"allow": [{"url": "https://*"}], "deny": []}}}
}})");

// HOME is the one variable defined, which is what makes "$NOPE" unresolvable in the error cases.
manifest::PermissionSet resolve(const json& capability) {
  return manifest::resolve_permissions(capability, kBuiltin, manifest::PathVariables{{"HOME", "/home/ayu"}});
}

TEST(PermissionSet, GrantsOnlyListedKeysToTheWindowInTheLocalContext) {
  auto set = resolve(json::parse(R"({"local": true, "windows": ["main"],
      "permissions": ["fs:default", "fs:allow-seek", "fs:allow-read", "core:window:allow-set-icon", "opener:default"]})"));
  // fs:default gives open, read and read_dir, then come seek, set_icon and open_url: 3 + 1 + 1 + 1
  // = 6.
  EXPECT_EQ(set.key_count(), 6u);  // "read" granted twice counts once
  struct Case {
    const char* key;
    const char* window;
    ExecutionContext context;
    bool expected;
  };
  // The refused rows mostly change one part of a granted row. "mai" shows that a label has to
  // match as a whole, and "fs|open" that the "plugin:" part is required.
  const Case cases[] = {
      {"plugin:fs|open", "main", ExecutionContext::local, true},
      {"plugin:fs|seek", "main", ExecutionContext::local, true},
      {"plugin:fs|read", "main", ExecutionContext::local, true},
      {"plugin:window|set_icon", "main", ExecutionContext::local, true},
      {"plugin:window|title", "main", ExecutionContext::local, false},  // window default not listed
      {"plugin:fs|fstat", "main", ExecutionContext::local, false},      // a command that exists, not granted
      {"plugin:fs|open", "other", ExecutionContext::local, false},      // another window
      {"plugin:fs|open", "mai", ExecutionContext::local, false},
      {"plugin:fs|open", "main", ExecutionContext::remote, false},      // a remote page
      {"plugin:nothing|open", "main", ExecutionContext::local, false},
      {"fs|open", "main", ExecutionContext::local, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set.allows_command(c.key, c.window, c.context), c.expected) << c.key << " " << c.window;
  }
  EXPECT_TRUE(set.opener_scope().allows("https://example.org"));
  EXPECT_FALSE(set.opener_scope().allows("http://example.org"));
}

TEST(PermissionSet, WindowPatternsAreGlobs) {
  // This capability does not say "local", and the local context is granted all the same.
  auto set = resolve(json::parse(R"({"windows": ["player-*"], "permissions": ["fs:allow-open"]})"));
  EXPECT_TRUE(set.allows_command("plugin:fs|open", "player-2", ExecutionContext::local));
  EXPECT_FALSE(set.allows_command("plugin:fs|open", "main", ExecutionContext::local));
}

TEST(PermissionSet, FileSystemScopeEntriesAndDeny) {
  // Allow entries may be objects with a path or plain strings. The deny entry lies inside the
  // allowed home folder and has to win there; "/etc/passwd" is refused because no entry covers it.
  auto set = resolve(json::parse(R"({"windows": ["main"], "permissions": ["fs:default",
      {"identifier": "fs:scope", "allow": [{"path": "$HOME/**"}, "/srv/**"], "deny": [{"path": "$HOME/.ssh/**"}]}]})"));
  EXPECT_TRUE(set.fs_scope().allows("/home/ayu/film.mp4"));
  EXPECT_TRUE(set.fs_scope().allows("/srv/a.mkv"));
  EXPECT_FALSE(set.fs_scope().allows("/home/ayu/.ssh/id_ed25519"));
  EXPECT_FALSE(set.fs_scope().allows("/etc/passwd"));
}

TEST(PermissionSet, UnresolvablePermissionsAreErrors) {
  // In turn: an unknown command, an unknown plugin, an unknown set, no windows, an undefined
  // variable, and a scope for the window plugin. A typing error in the JSON would not pass as
  // success, as the parser's exception is not a std::invalid_argument.
  for (const char* capability : {
           R"({"windows": ["main"], "permissions": ["fs:allow-chmod"]})",
           R"({"windows": ["main"], "permissions": ["shell:default"]})",
           R"({"windows": ["main"], "permissions": ["fs:everything"]})",
           R"({"windows": [], "permissions": ["fs:default"]})",
           R"({"windows": ["main"], "permissions": [{"identifier": "fs:scope", "allow": [{"path": "$NOPE/**"}]}]})",
           R"({"windows": ["main"], "permissions": [{"identifier": "core:window:scope", "allow": ["**"]}]})",
       }) {
    EXPECT_THROW(resolve(json::parse(capability)), std::invalid_argument) << capability;
  }
}

}  // namespace
