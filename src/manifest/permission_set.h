#pragma once
// The resolved grant of plug-in command keys ("plugin:fs|read") and the global scopes.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/path_scope.h"

namespace manifest {

// Where the calling page came from: the application's own assets, or a remote address.
enum class ExecutionContext { local, remote };

struct CommandGrant {
  ExecutionContext context = ExecutionContext::local;
  std::vector<std::string> windows;  // window label patterns ("*" globs)
};

class PermissionSet {
 public:
  void grant(std::string key, CommandGrant grant);
  void set_fs_scope(PathScope scope) { fs_scope_ = std::move(scope); }
  void set_opener_scope(UrlScope scope) { opener_scope_ = std::move(scope); }

  // True only when a grant of `key` names `window_label` and `context`.
  bool allows_command(std::string_view key, std::string_view window_label, ExecutionContext context) const;

  // Distinct granted keys.
  std::size_t key_count() const { return grants_.size(); }
  std::vector<std::string> keys() const;

  // Scope of the file-system plug-in's paths and of the opener's URLs.
  const PathScope& fs_scope() const { return fs_scope_; }
  const UrlScope& opener_scope() const { return opener_scope_; }

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants_;
  PathScope fs_scope_;
  UrlScope opener_scope_;
};

}  // namespace manifest
