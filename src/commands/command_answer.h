#pragma once
// What a command handed to the bridge answers: a JSON value, raw bytes or an error text.
// JSON answers keep their keys in insertion order (records list their keys in a fixed order);
// a plain nlohmann::json converts to it implicitly.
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

using CommandAnswer = std::variant<nlohmann::ordered_json, RawBytes, CommandError>;

}  // namespace commands
