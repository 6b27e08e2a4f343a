/*
 * Hands a URL to the system only after the policy's opener scope accepts it: a refusal, or a
 * policy without that check, answers 403, a failed launch answers 400 with its reason, and success
 * answers null.
 */
#include "shell/plugins/opener_plugin.h"

#include <fmt/format.h>

#include "shell/plugins/plugin_args.h"
#include "shell/system_opener.h"

namespace shell {

bool OpenerPlugin::invoke(std::string_view command, const nlohmann::json& args, const ShellPolicy& policy,
                          Responder& respond) {
  if (command != "open_url") return false;
  try {
    const std::string url = string_arg(args, command, "url");
    if (!policy.opener_url_allowed || !policy.opener_url_allowed(url)) {
      throw PluginCallError(403, fmt::format("not allowed to open url {}", url));
    }
    if (std::optional<std::string> failure = open_with_system(url)) throw PluginCallError(400, *failure);
    respond(BridgeAnswer::json(nullptr));
  } catch (const PluginCallError& error) {
    respond(error.answer());
  }
  return true;
}

}  // namespace shell
