#pragma once
// Glob patterns of the permission scopes.
//
// Path patterns: "/" and "\" both separate components (the Windows-style patterns use either);
// a component "**" matches any number of components (at least one at the end of a pattern, so
// "$HOME/**" covers what is below the home folder, not the folder itself); "*" inside a
// component matches any run of characters but a separator; every other character is literal.
// A leading "$NAME" is replaced by that path variable's folder, taken literally and also with the
// links of its existing part resolved: a data folder reached through a symbolic link is still
// covered when a path comes in its resolved form.
//
// URL patterns ("https://*"): "*" matches any run of characters.
#include <string>
#include <string_view>
#include <vector>

#include "manifest/path_variables.h"

namespace manifest {

class PathPattern {
 public:
  // Throws std::invalid_argument for an unknown variable; answers a pattern that matches
  // nothing when the variable is known but has no folder on this system.
  static PathPattern compile(std::string_view pattern, const PathVariables& variables);

  // `components` as split by split_path_components.
  bool matches(const std::vector<std::string>& components) const;
  // True when some path strictly below `components` matches (a folder that holds a match).
  bool matches_below(const std::vector<std::string>& components) const;
  const std::string& text() const { return text_; }

 private:
  struct Component {
    enum class Kind { literal, glob, any_depth } kind = Kind::literal;
    std::string text;
  };

  using Form = std::vector<Component>;
  // One match of a form against a path. `below`: the components may end early, as long as the
  // pattern still asks for one or more. States (pattern position, path position) known to fail
  // are remembered, so that runs of "**" cost their product, not an exponential.
  struct Match {
    const Form& form;
    const std::vector<std::string>& components;
    bool below;
    std::vector<bool> failed;  // (form.size() + 1) * (components.size() + 1)
  };
  static bool matches_from(Match& match, std::size_t pattern_at, std::size_t at);
  bool any_form(const std::vector<std::string>& components, bool below) const;

  std::string text_;
  bool matches_nothing_ = false;
  Form components_;
  // The same pattern over the variable's folder with its links resolved, when that differs.
  std::vector<Form> resolved_forms_;
};

// Splits a path at "/" and "\"; a path that starts with a separator starts with an empty
// component; empty components after it and "." are dropped.
std::vector<std::string> split_path_components(std::string_view path);

// "*" matches any run of characters (separators included); every other character is literal.
bool url_glob_matches(std::string_view pattern, std::string_view text);

}  // namespace manifest
