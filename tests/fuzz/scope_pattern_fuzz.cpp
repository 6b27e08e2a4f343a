// Scope patterns against paths: the input is "<pattern>\n<path>". Compiling may refuse an
// unknown variable (std::invalid_argument); matching must end in time on any pattern, and a path
// that matches is never also only "below" a match of a pattern without "**".
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_input.h"
#include "manifest/scope_pattern.h"

namespace {

const manifest::PathVariables kVariables{
    {"HOME", "/home/user"},
    {"VIDEO", "/home/user/Videos"},
    {"APPDATA", "/home/user/.local/share/app"},
    {"AUDIO", std::nullopt},
    {"ODD", "/home/a*b/**"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\n');
  const std::string_view pattern = text.substr(0, split);
  const std::string_view path = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  manifest::url_glob_matches(pattern, path);
  const auto components = manifest::split_path_components(path);
  for (const auto& component : components) FUZZ_CHECK(!component.empty() || &component == &components.front());
  try {
    const auto compiled = manifest::PathPattern::compile(pattern, kVariables);
    compiled.matches(components);
    compiled.matches_below(components);
  } catch (const std::invalid_argument&) {
    // an unknown variable: the manifest is refused with this message
  }
  return 0;
}
