#pragma once
// Everything the shell's build step takes from the application's manifest.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_policy.h"

namespace shell {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // an application asset, relative to the page origin
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<Rgba> background;
};

// The page's files: `get` answers the decoded bytes of an exact absolute path ("/index.html").
struct PageAssets {
  std::function<std::optional<std::vector<std::uint8_t>>(std::string_view path)> get;
  std::function<std::string(std::string_view path)> mime_type;
};

// An RGBA image of width x height pixels, row by row.
struct IconImage {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct ShellContext {
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  PageAssets assets;
  ShellPolicy policy;
  std::optional<IconImage> default_window_icon;
  // The web engine's own profile folder (site data and caches); empty keeps WebKit's default.
  std::string web_data_directory;
};

}  // namespace shell
