/*
 * Takes a command name with its JSON body and finds who answers it. route() wraps dispatch() so
 * that exceptions end as error answers; dispatch() parses the arguments, then sends plug-in keys
 * through the policy to the plug-in of that name and all other names to the command handler. What
 * nobody claims is answered with 404.
 */
#include "shell/command_router.h"

#include <fmt/format.h>

#include "shell/shell_log.h"

namespace shell {

// "plugin:a|b" gives {a, b}. Only the first bar splits, so "plugin:a|b|c" gives {a, "b|c"}. An
// empty name or command, as in "plugin:|b" or "plugin:a|", gives nullopt.
std::optional<PluginKey> parse_plugin_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const std::size_t bar = key.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return std::nullopt;
  return PluginKey{std::string(key.substr(0, bar)), std::string(key.substr(bar + 1))};
}

CommandRouter::CommandRouter(ShellPolicy policy, CommandHandler handler,
                             std::vector<std::unique_ptr<Plugin>> plugins, std::shared_ptr<const AppState> state)
    : policy_(std::move(policy)), handler_(std::move(handler)), plugins_(std::move(plugins)), state_(std::move(state)) {}

void CommandRouter::route(std::string_view command, std::string_view body, std::string_view window_label, bool local,
                          Responder respond) {
  // Whatever a plug-in or the command handler throws becomes this command's error answer: one
  // bad call (a name the JSON writer refuses, memory that cannot be had) must not end the player.
  const auto fail = [&](std::string_view reason) {
    const std::string message = fmt::format("command {} failed: {}", command, reason);
    log_warning(message);
    respond(BridgeAnswer::error(message));
  };
  try {
    // dispatch() borrows `respond` by reference, which leaves it with this function for the error
    // answer.
    dispatch(command, body, window_label, local, respond);
  } catch (const std::exception& error) {
    fail(error.what());
  } catch (...) {
    fail("unknown error");
  }
}

void CommandRouter::dispatch(std::string_view command, std::string_view body, std::string_view window_label,
                             bool local, Responder& respond) {
  nlohmann::json args = nlohmann::json::object();
  if (!body.empty()) {
    // With exceptions turned off, bad JSON comes back as a discarded value. An empty body skips
    // this and counts as an empty object.
    args = nlohmann::json::parse(body, nullptr, false);
    if (args.is_discarded()) {
      respond(BridgeAnswer::error(fmt::format("invalid args for command {}: the body is not JSON", command)));
      return;
    }
  }

  if (const std::optional<PluginKey> key = parse_plugin_key(command)) {
    // Checked before the plug-in is looked up, so a refused caller gets 403 whether or not the
    // plug-in exists. An unset rule refuses everything.
    if (!policy_.command_allowed || !policy_.command_allowed(command, window_label, local)) {
      respond(BridgeAnswer::refused(fmt::format("{} not allowed for window {}", command, window_label)));
      return;
    }
    for (const auto& plugin : plugins_) {
      if (plugin->name() == key->plugin) {
        // False means the plug-in does not know the command, which ends in the 404 below; on true
        // the plug-in sees to the answer, perhaps later.
        if (plugin->invoke(key->command, args, policy_, respond)) return;
        break;
      }
    }
    respond(BridgeAnswer::not_found(command));
    return;
  }

  if (handler_) {
    // The state is dereferenced here, so it must not be null when a handler is set.
    if (std::optional<commands::CommandAnswer> answer = handler_(command, args, *state_)) {
      respond(BridgeAnswer::from_command(std::move(*answer)));
      return;
    }
  }
  respond(BridgeAnswer::not_found(command));
}

}  // namespace shell
