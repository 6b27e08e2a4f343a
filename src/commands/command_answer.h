#pragma once
// What a command handed to the bridge answers: a JSON value, raw bytes or an error text.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace commands {

struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

struct CommandError {
  std::string message;
};

using CommandAnswer = std::variant<nlohmann::json, RawBytes, CommandError>;

}  // namespace commands
