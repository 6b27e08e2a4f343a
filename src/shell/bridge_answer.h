#pragma once
// One answer of the command bridge as the page receives it: an HTTP status, a content type and a body.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_answer.h"

namespace shell {

struct BridgeAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  // Of a range read: its file, for the page channel to hand to the web process.
  std::optional<commands::RangeReader> reader = std::nullopt;

  static BridgeAnswer json(const nlohmann::json& value);
  // JSON text already serialised (compact).
  static BridgeAnswer json_text(std::string_view text);
  static BridgeAnswer bytes(std::vector<std::uint8_t> bytes);
  // A plain-text answer of any status.
  static BridgeAnswer text(int status, std::string_view message);
  // 400: bad arguments or a failed command.
  static BridgeAnswer error(std::string_view message);
  // 403: the sender, the permission set or a scope refuses the call.
  static BridgeAnswer refused(std::string_view message);
  // 404: no such command.
  static BridgeAnswer not_found(std::string_view command);
  // 400: the answer could not be handed to the page (its shared block could not be made).
  static BridgeAnswer unshared(std::string_view reason);
  // A native command's answer: JSON, raw bytes or its error text.
  static BridgeAnswer from_command(commands::CommandAnswer answer);
};

}  // namespace shell
