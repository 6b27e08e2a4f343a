/*
 * Turns an application context into the plain values and callbacks a shell works with. Names,
 * windows and the icon are copied out once, while assets and permission checks stay behind lambdas
 * that ask the context on each call. Those lambdas share one constant context, which lives until
 * the last of them is destroyed.
 */
#include "shell_context_from_manifest.h"

#include <memory>

#include "assets/mime_type.h"
#include "manifest/path_variables.h"

namespace host {

shell::ShellContext shell_context_from_manifest(manifest::AppContext context) {
  // Captured by value in the callbacks below: a reference to the parameter would dangle once this
  // function returns.
  auto app = std::make_shared<const manifest::AppContext>(std::move(context));
  shell::ShellContext shell_context;
  shell_context.product_name = app->config.product_name;
  shell_context.version = app->config.version_text;
  for (const manifest::WindowConfig& window : app->config.windows) {
    shell::WindowConfig config;
    config.label = window.label;
    config.url = window.url;
    config.title = window.title;
    config.width = window.width;
    config.height = window.height;
    config.min_width = window.min_width;
    config.min_height = window.min_height;
    // Without a configured colour the window keeps the shell's own default background.
    if (window.background_color) {
      const manifest::Rgba& colour = *window.background_color;
      config.background = shell::Rgba{colour.red, colour.green, colour.blue, colour.alpha};
    }
    shell_context.windows.push_back(std::move(config));
  }

  shell_context.assets.get = [app](std::string_view path) { return app->assets.get(path); };
  shell_context.assets.mime_type = [](std::string_view path) {
    return std::string(assets::mime_type_for_path(path));
  };

  shell_context.policy.command_allowed = [app](std::string_view key, std::string_view window, bool local) {
    return app->permissions.allows_command(
        key, window, local ? manifest::ExecutionContext::local : manifest::ExecutionContext::remote);
  };
  shell_context.policy.fs_path_allowed = [app](const std::filesystem::path& path) {
    return app->permissions.fs_scope().allows(path);
  };
  shell_context.policy.fs_path_holds_denied = [app](const std::filesystem::path& path) {
    return app->permissions.fs_scope().denies_within(path);
  };
  // The flag is tested first, so with the protocol off every path is refused whatever the scope
  // holds.
  shell_context.policy.asset_path_allowed = [app](const std::filesystem::path& path) {
    return app->config.asset_protocol_enabled && app->config.asset_protocol_scope.allows(path);
  };
  shell_context.policy.opener_url_allowed = [app](std::string_view url) {
    return app->permissions.opener_scope().allows(url);
  };

  if (app->default_window_icon) {
    const manifest::RgbaImage& icon = *app->default_window_icon;
    shell_context.default_window_icon = shell::IconImage{icon.pixels, icon.width, icon.height};
  }
  // The web engine's profile sits where the file-system scope's deny entry points.
  auto variables = manifest::user_path_variables(app->config.identifier);
  // A missing or empty-valued entry leaves the directory unset instead of yielding "/EBWebView" at
  // the file-system root; a value of "/data/app" gives "/data/app/EBWebView".
  if (auto it = variables.find("APPLOCALDATA"); it != variables.end() && it->second) {
    shell_context.web_data_directory = *it->second + "/EBWebView";
  }
  return shell_context;
}

}  // namespace host
