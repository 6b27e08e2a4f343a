#pragma once
// A shell plug-in: answers the commands `plugin:<name>|<command>` that passed the permission check.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge_answer.h"
#include "shell/shell_policy.h"

namespace shell {

// Sends the answer of one call; callable once, from any thread.
using Responder = std::function<void(BridgeAnswer)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs on the command thread. Answers through `respond`, at once or later (a dialog answers
  // when the user closes it). Answers false, without responding, for a command it does not know.
  virtual bool invoke(std::string_view command, const nlohmann::json& args, const ShellPolicy& policy,
                      Responder& respond) = 0;
};

}  // namespace shell
