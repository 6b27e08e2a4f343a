/*
 * Compiles scope patterns into lists of components and matches them against split paths. compile
 * expands a leading variable and may keep a second form with the folder's links resolved, since
 * PathScope also tests resolved paths. matches and matches_below both go through any_form, which
 * tries each form with the recursive matches_from. Inside one component "*" is handled by
 * url_glob_matches, which other code also uses for URLs and window labels.
 */
#include "manifest/scope_pattern.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace manifest {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_variable_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

// A leading separator yields an empty first component, which marks a rooted path: "/a//./b/"
// becomes "", "a", "b". Empty parts and "." are dropped, but ".." is kept, so callers normalise
// first.
std::vector<std::string> split_path_components(std::string_view path) {
  std::vector<std::string> components;
  if (!path.empty() && is_separator(path.front())) components.emplace_back();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = end + 1;
  }
  return components;
}

// A "*" matches any run of characters, including none and including "/".
bool url_glob_matches(std::string_view pattern, std::string_view text) {
  // Greedy matching with one back-track point: the last "*" seen.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" takes one more character and matching resumes behind it. For
      // "a*bc" on "abbc", "b" first matches at index 1, "c" then fails at index 2, and the retry
      // from index 2 succeeds.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

PathPattern PathPattern::compile(std::string_view pattern, const PathVariables& variables) {
  PathPattern compiled;
  compiled.text_ = std::string(pattern);
  std::string_view rest = pattern;
  // A "$" is expanded only at the start; elsewhere it is an ordinary character.
  if (rest.starts_with('$')) {
    std::size_t end = 1;
    while (end < rest.size() && is_variable_char(rest[end])) ++end;
    std::string_view name = rest.substr(1, end - 1);
    auto it = variables.find(name);
    if (it == variables.end()) {
      throw std::invalid_argument("scope pattern \"" + std::string(pattern) + "\" names the unknown variable $" +
                                  std::string(name));
    }
    // A known variable without a folder is no error: the pattern stays valid but matches nothing.
    if (!it->second) {
      compiled.matches_nothing_ = true;
      return compiled;
    }
    // The folder's parts are literals, so a "*" in a real folder name does not act as a wildcard.
    for (auto& part : split_path_components(*it->second)) {
      compiled.components_.push_back({Component::Kind::literal, std::move(part)});
    }
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(*it->second, error);
    // If "/home/u" is a link to "/data/u", "$HOME/x" gets the forms "/home/u/x" and "/data/u/x";
    // without the second, a resolved path would not match. If resolving fails, the written form
    // alone is used.
    if (!error && resolved.lexically_normal() != std::filesystem::path(*it->second).lexically_normal()) {
      Form form;
      for (auto& part : split_path_components(resolved.string())) form.push_back({Component::Kind::literal, std::move(part)});
      compiled.resolved_forms_.push_back(std::move(form));
    }
    rest = rest.substr(end);
    // In "$HOMEx" the name ends before the lower-case "x", leaving a rest that would otherwise
    // join on as a separate component.
    if (!rest.empty() && !is_separator(rest.front())) {
      throw std::invalid_argument("scope pattern \"" + std::string(pattern) + "\" has no separator after $" +
                                  std::string(name));
    }
  }
  std::vector<std::string> parts = split_path_components(rest);
  // The leading empty component of "/..." belongs only to a pattern that starts there.
  std::size_t first = compiled.components_.empty() ? 0 : (parts.empty() || !parts.front().empty() ? 0 : 1);
  Form rest_form;
  for (std::size_t i = first; i < parts.size(); ++i) {
    auto& part = parts[i];
    // Only a whole component "**" spans folders; "a**" is a glob within one name.
    Component::Kind kind = part == "**"                           ? Component::Kind::any_depth
                           : part.find('*') != std::string::npos ? Component::Kind::glob
                                                                  : Component::Kind::literal;
    rest_form.push_back({kind, std::move(part)});
  }
  compiled.components_.insert(compiled.components_.end(), rest_form.begin(), rest_form.end());
  for (Form& form : compiled.resolved_forms_) form.insert(form.end(), rest_form.begin(), rest_form.end());
  // A pattern such as "" or "." has no components and would otherwise match an empty path.
  if (compiled.components_.empty()) compiled.matches_nothing_ = true;
  return compiled;
}

bool PathPattern::matches(const std::vector<std::string>& components) const { return any_form(components, false); }

bool PathPattern::matches_below(const std::vector<std::string>& components) const {
  return any_form(components, true);
}

bool PathPattern::any_form(const std::vector<std::string>& components, bool below) const {
  if (matches_nothing_) return false;
  const auto match_form = [&](const Form& form) {
    // One flag for each pair of pattern and path position, both ends included; a fresh table is
    // needed for each form.
    Match match{form, components, below, std::vector<bool>((form.size() + 1) * (components.size() + 1))};
    return matches_from(match, 0, 0);
  };
  if (match_form(components_)) return true;
  for (const Form& form : resolved_forms_) {
    if (match_form(form)) return true;
  }
  return false;
}

// Matches the form from `pattern_at` against the path from `at`. In below mode it asks whether
// some path under the given one could match: "/a/b/c" succeeds for "/a/b" because the path runs
// out first.
bool PathPattern::matches_from(Match& match, std::size_t pattern_at, std::size_t at) {
  const Form& form = match.form;
  const std::vector<std::string>& components = match.components;
  // In below mode a pattern used up by now names the path itself or a parent, not something
  // beneath it.
  if (pattern_at == form.size()) return !match.below && at == components.size();
  // Below the given path: whatever the pattern still asks for, some deeper path has it.
  if (match.below && at == components.size()) return true;
  const std::size_t state = pattern_at * (components.size() + 1) + at;
  // Several "**" can reach the same pair of positions by different routes; remembering failures
  // avoids repeating that search.
  if (match.failed[state]) return false;
  const Component& component = form[pattern_at];
  bool matched = false;
  if (component.kind == Component::Kind::any_depth) {
    std::size_t least = pattern_at + 1 == form.size() ? 1 : 0;
    for (std::size_t next = at + least; next <= components.size() && !matched; ++next) {
      matched = matches_from(match, pattern_at + 1, next);
    }
    // A final "**" past the end of the given path still covers what lies below it.
    matched = matched || (match.below && pattern_at + 1 == form.size());
  } else if (at < components.size()) {
    const bool same = component.kind == Component::Kind::literal ? component.text == components[at]
                                                                 : url_glob_matches(component.text, components[at]);
    matched = same && matches_from(match, pattern_at + 1, at + 1);
  }
  // Success ends the search at once, so failures are all that need recording.
  if (!matched) match.failed[state] = true;
  return matched;
}

}  // namespace manifest
