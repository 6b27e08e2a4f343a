#pragma once
// What a command handed to the bridge answers: a JSON value, raw bytes or an error text.
// JSON answers keep their keys in insertion order (records list their keys in a fixed order);
// a plain nlohmann::json converts to it implicitly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file.h"

namespace commands {

// The file a range read came from, opened read-only after the command's own checks, and the
// most bytes one read of it may answer: the page channel hands it to the web process, which then
// reads further ranges of the same path itself. Other channels drop it.
struct RangeReader {
  std::shared_ptr<platform::File> file;
  std::uint64_t max_bytes = 0;
};

struct RawBytes {
  std::vector<std::uint8_t> bytes;
  std::optional<RangeReader> reader = std::nullopt;
};

struct CommandError {
  std::string message;
};

using CommandAnswer = std::variant<nlohmann::ordered_json, RawBytes, CommandError>;

}  // namespace commands
