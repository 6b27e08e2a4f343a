/*
 * Turns JSON values into typed results or complaint texts, in two layers. The free decoders see a
 * single value and say what is wrong with it; the ArgumentReader methods look the value up by key,
 * pass it to a decoder and wrap a complaint with the key and command name. The reader keeps only a
 * reference to the arguments, and the pointers it hands out point into them, so the JSON must
 * outlive both.
 */
#include "commands/native_arguments.h"

#include <fmt/format.h>

namespace commands {
namespace {

constexpr std::string_view unsigned_64_expectation = "an unsigned 64-bit integer";

// How a refused value is named in a complaint: its JSON type and, for scalars, the value.
std::string describe_value(const nlohmann::json& value) {
  // Floats and strings go through dump() to keep their JSON spelling: 1.0 stays `1.0` instead of
  // looking like an integer, and a string appears quoted and escaped. Arrays and objects are named
  // by type alone, which keeps the complaint short.
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: break;
  }
  return "invalid value";
}

}  // namespace

std::string invalid_type_complaint(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

Decoded<std::uint64_t> decode_unsigned_64(const nlohmann::json& value) {
  // The parser keeps integers written without fraction or exponent as integers; anything past
  // the unsigned 64-bit range becomes a floating-point number and is refused with the rest.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A JSON value built in code from a signed int has the signed type even when it is not negative,
  // so 5 is accepted here too. A value of -1 falls through and gives "invalid type: integer `-1`,
  // expected an unsigned 64-bit integer".
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return tl::unexpected(invalid_type_complaint(value, unsigned_64_expectation));
}

Decoded<std::optional<std::uint64_t>> decode_optional_unsigned_64(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::uint64_t>();
  // The same condition that decode_unsigned_64 accepts, so dereferencing its result cannot meet an
  // error. Keep the two in step. The test is repeated so that the complaint below can mention null
  // as allowed.
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0))
    return std::optional<std::uint64_t>(*decode_unsigned_64(value));
  return tl::unexpected(invalid_type_complaint(value, "an unsigned 64-bit integer or null"));
}

Decoded<std::string> decode_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return tl::unexpected(invalid_type_complaint(value, "a string"));
}

Decoded<std::string> decode_path_text(const nlohmann::json& value) {
  // The lambda runs only for a string; the complaint about any other type passes through
  // unchanged.
  return decode_text(value).and_then([](std::string text) -> Decoded<std::string> {
    if (text.find('\0') != std::string::npos) return tl::unexpected(std::string("a path cannot contain a NUL character"));
    return text;
  });
}

const nlohmann::json* ArgumentReader::find(std::string_view key) const {
  // Null stands for two cases, arguments that are not an object and an absent key; missing() and
  // optional_unsigned_64() test is_object() again to tell them apart. A key that holds JSON null
  // is found and gives a non-null pointer.
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string ArgumentReader::invalid(std::string_view key, std::string_view complaint) const {
  return fmt::format("invalid argument `{}` for command `{}`: {}", key, command_, complaint);
}

std::string ArgumentReader::missing(std::string_view key) const {
  if (!args_.is_object())
    return invalid(key, fmt::format("the arguments are {}, expected a JSON object", describe_value(args_)));
  return invalid(key, fmt::format("missing required key `{}`", key));
}

Decoded<const nlohmann::json*> ArgumentReader::value(std::string_view key) const {
  const nlohmann::json* found = find(key);
  if (found == nullptr) return tl::unexpected(missing(key));
  return found;
}

Decoded<std::string> ArgumentReader::text(std::string_view key) const {
  return value(key).and_then([&](const nlohmann::json* found) {
    // Only the decoder's complaint is wrapped here. An error from value() has already been through
    // invalid(), and wrapping it again would name the key and command twice.
    return decode_text(*found).map_error([&](const std::string& complaint) { return invalid(key, complaint); });
  });
}

Decoded<std::string> ArgumentReader::path(std::string_view key) const {
  return value(key).and_then([&](const nlohmann::json* found) {
    return decode_path_text(*found).map_error([&](const std::string& complaint) { return invalid(key, complaint); });
  });
}

Decoded<std::uint64_t> ArgumentReader::unsigned_64(std::string_view key) const {
  return value(key).and_then([&](const nlohmann::json* found) {
    return decode_unsigned_64(*found).map_error([&](const std::string& complaint) { return invalid(key, complaint); });
  });
}

Decoded<std::optional<std::uint64_t>> ArgumentReader::optional_unsigned_64(std::string_view key) const {
  const nlohmann::json* found = find(key);
  if (found == nullptr) {
    // An absent key means no value, but arguments that are not an object are still an error.
    if (!args_.is_object()) return tl::unexpected(missing(key));
    return std::optional<std::uint64_t>();
  }
  return decode_optional_unsigned_64(*found).map_error(
      [&](const std::string& complaint) { return invalid(key, complaint); });
}

}  // namespace commands
