/*
 * Builds the bridge's answers, each a status, a content type and a body of bytes. The named
 * refusals and errors all go through text(), and from_command picks the form that matches what a
 * command returned.
 */
#include "shell/bridge_answer.h"

#include <fmt/format.h>

namespace shell {

// dump() throws on a string that is not valid UTF-8; CommandRouter::route turns that into an error
// answer.
BridgeAnswer BridgeAnswer::json(const nlohmann::json& value) { return json_text(value.dump()); }

BridgeAnswer BridgeAnswer::json_text(std::string_view text) {
  return {200, "application/json", std::vector<std::uint8_t>(text.begin(), text.end())};
}

BridgeAnswer BridgeAnswer::bytes(std::vector<std::uint8_t> bytes) {
  return {200, "application/octet-stream", std::move(bytes)};
}

BridgeAnswer BridgeAnswer::text(int status, std::string_view message) {
  return {status, "text/plain; charset=utf-8", std::vector<std::uint8_t>(message.begin(), message.end())};
}

BridgeAnswer BridgeAnswer::error(std::string_view message) { return text(400, message); }

BridgeAnswer BridgeAnswer::refused(std::string_view message) { return text(403, message); }

BridgeAnswer BridgeAnswer::not_found(std::string_view command) {
  return text(404, fmt::format("Command {} not found", command));
}

BridgeAnswer BridgeAnswer::unshared(std::string_view reason) {
  return error(fmt::format("the answer could not be shared: {}", reason));
}

BridgeAnswer BridgeAnswer::from_command(commands::CommandAnswer answer) {
  // The alternatives are taken by non-const reference so that large byte buffers are moved, not
  // copied.
  struct Visitor {
    // Dumped directly: passing it through json() would convert it to a plain json value and lose
    // the key order.
    BridgeAnswer operator()(nlohmann::ordered_json& value) const { return json_text(value.dump()); }
    BridgeAnswer operator()(commands::RawBytes& raw) const {
      BridgeAnswer answer = bytes(std::move(raw.bytes));
      answer.reader = std::move(raw.reader);
      return answer;
    }
    BridgeAnswer operator()(commands::CommandError& failure) const { return error(failure.message); }
  };
  return std::visit(Visitor{}, answer);
}

}  // namespace shell
