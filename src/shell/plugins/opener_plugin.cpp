#include "shell/plugins/opener_plugin.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include "shell/plugins/plugin_args.h"

namespace shell {

bool OpenerPlugin::invoke(std::string_view command, const nlohmann::json& args, const ShellPolicy& policy,
                          Responder& respond) {
  if (command != "open_url") return false;
  try {
    const std::string url = string_arg(args, command, "url");
    if (!policy.opener_url_allowed || !policy.opener_url_allowed(url)) {
      throw PluginCallError(403, fmt::format("not allowed to open url {}", url));
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      const std::string message = fmt::format("failed to open {}: {}", url, error->message);
      g_error_free(error);
      throw PluginCallError(400, message);
    }
    respond(BridgeAnswer::json(nullptr));
  } catch (const PluginCallError& error) {
    respond(error.answer());
  }
  return true;
}

}  // namespace shell
