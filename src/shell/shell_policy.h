#pragma once
// What the application's manifest allows, as the shell asks it: command keys per window and
// context, and the file-system, asset and link scopes.
#include <filesystem>
#include <functional>
#include <string_view>

namespace shell {

struct ShellPolicy {
  // A plug-in command key (`plugin:fs|stat`) granted to the window with this label; `local` is
  // true for a page of the application's own origin.
  std::function<bool(std::string_view key, std::string_view window_label, bool local)> command_allowed;
  // Absolute, normalised paths.
  std::function<bool(const std::filesystem::path&)> fs_path_allowed;
  // True when the file-system scope denies something below the path, so removing it is refused.
  // Unset: nothing below is denied beyond what fs_path_allowed refuses.
  std::function<bool(const std::filesystem::path&)> fs_path_holds_denied;
  std::function<bool(const std::filesystem::path&)> asset_path_allowed;
  std::function<bool(std::string_view url)> opener_url_allowed;
};

}  // namespace shell
