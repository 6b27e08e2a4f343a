#pragma once
// Decoding of a native command's arguments by key, with error texts that name the key, the
// command and what was wrong.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace commands {

template <class T>
using Decoded = tl::expected<T, std::string>;

class ArgumentReader {
 public:
  ArgumentReader(const nlohmann::json& args, std::string_view command) : args_(args), command_(command) {}

  // A JSON string.
  Decoded<std::string> text(std::string_view key) const;
  // A JSON string without NUL characters: the system would cut the path at the first one and
  // reach another file than the one checked.
  Decoded<std::string> path(std::string_view key) const;
  // A JSON integer from 0 to 2^64 - 1; fractions, exponents, negatives and other types fail.
  Decoded<std::uint64_t> unsigned_64(std::string_view key) const;
  // Absent or null (no value), or an unsigned 64-bit integer.
  Decoded<std::optional<std::uint64_t>> optional_unsigned_64(std::string_view key) const;
  // The raw JSON value of a key, for decoders of records.
  Decoded<const nlohmann::json*> value(std::string_view key) const;

  // The error text for a value of `key` that its decoder refused.
  std::string invalid(std::string_view key, std::string_view complaint) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;

  const nlohmann::json& args_;
  std::string_view command_;
};

// Complaints of the value decoders, shared by record decoders.
// "invalid type: floating point `1.5`, expected an unsigned 64-bit integer" etc.
std::string invalid_type_complaint(const nlohmann::json& value, std::string_view expected);
Decoded<std::uint64_t> decode_unsigned_64(const nlohmann::json& value);
Decoded<std::optional<std::uint64_t>> decode_optional_unsigned_64(const nlohmann::json& value);
Decoded<std::string> decode_text(const nlohmann::json& value);
Decoded<std::string> decode_path_text(const nlohmann::json& value);

}  // namespace commands
