#pragma once
// A scope of allowed and denied path or URL patterns; a deny always wins.
#include <filesystem>
#include <string_view>
#include <vector>

#include "manifest/scope_pattern.h"

namespace manifest {

class PathScope {
 public:
  PathScope() = default;
  PathScope(std::vector<PathPattern> allow, std::vector<PathPattern> deny);

  // True when `path` is absolute, an allow pattern covers it and no deny pattern does. The
  // path is checked lexically normalised and also with the links of its existing part
  // resolved, so neither ".." nor a symbolic link can lead around a deny; a path whose links
  // cannot be resolved is refused.
  bool allows(const std::filesystem::path& path) const;

  // True when a deny pattern covers the path, lexically normalised or with its links resolved,
  // or when its links cannot be resolved (fail closed).
  bool denies(const std::filesystem::path& path) const;
  // True as well when a deny pattern covers something below the path: removing it (a folder and
  // its tree) would remove what the deny protects.
  bool denies_within(const std::filesystem::path& path) const;

  const std::vector<PathPattern>& allow() const { return allow_; }
  const std::vector<PathPattern>& deny() const { return deny_; }

 private:
  bool allows_form(const std::filesystem::path& path) const;
  bool denied_form(const std::filesystem::path& path, bool within) const;

  std::vector<PathPattern> allow_;
  std::vector<PathPattern> deny_;
};

class UrlScope {
 public:
  UrlScope() = default;
  UrlScope(std::vector<std::string> allow, std::vector<std::string> deny);

  bool allows(std::string_view url) const;

  const std::vector<std::string>& allow() const { return allow_; }

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

}  // namespace manifest
