#pragma once
// Routes a command that came over the bridge: native names to the application's command
// handler, `plugin:<name>|<command>` keys through the permission check to the plug-ins.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/command_answer.h"
#include "shell/plugin.h"
#include "shell/shell_policy.h"

namespace shell {

// The application's command handler: nullopt for a name it does not know.
using CommandHandler =
    std::function<std::optional<commands::CommandAnswer>(std::string_view, const nlohmann::json&, const AppState&)>;

struct PluginKey {
  std::string plugin;
  std::string command;
};
// Splits `plugin:<name>|<command>`; nullopt for any other form.
std::optional<PluginKey> parse_plugin_key(std::string_view key);

class CommandRouter {
 public:
  CommandRouter(ShellPolicy policy, CommandHandler handler, std::vector<std::unique_ptr<Plugin>> plugins,
                std::shared_ptr<const AppState> state);

  // Runs one command from a sender already accepted as window `window_label`; answers through
  // `respond`, at once or later. Never throws: an exception becomes the command's error answer.
  void route(std::string_view command, std::string_view body, std::string_view window_label, bool local,
             Responder respond);

 private:
  void dispatch(std::string_view command, std::string_view body, std::string_view window_label, bool local,
                Responder& respond);

  ShellPolicy policy_;
  CommandHandler handler_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<const AppState> state_;
};

}  // namespace shell
