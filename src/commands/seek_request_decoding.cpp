/*
 * Decodes a seek request given either as an object with named fields or as an array in field
 * order. Both forms share one template that receives a lookup from field index to JSON value, so
 * the checks are the same and only the naming of a field in complaints differs. Fields are decoded
 * in order and the first failure ends the decoding.
 */
#include "commands/seek_request_decoding.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace commands {
namespace {

constexpr std::size_t payload_field_count = 4;
// The order is part of the array form, and decode_fields refers to the fields by these indices, so
// a reordering must be made in both places.
constexpr std::array<std::string_view, payload_field_count> payload_fields = {"file_path", "target_offset", "file_size",
                                                                              "prefetch_window_bytes"};

std::string payload_form() {
  std::string form;
  describe_seek_request_payload(form);
  return form;
}

std::string payload_form_with_fields() { return fmt::format("{} with {} elements", payload_form(), payload_field_count); }

// Decodes the four fields, given how to find each (by key or by position) and how to name it.
template <class FieldAt>
Decoded<media_engine::SeekRequestPayload> decode_fields(FieldAt field_at, bool fields_by_position) {
  const auto name = [fields_by_position](std::size_t index) {
    return fields_by_position ? fmt::format("element {} (`{}`)", index, payload_fields[index])
                              : fmt::format("field `{}`", payload_fields[index]);
  };
  // The index is captured by value because the returned lambda runs after this call has ended. For
  // -1 at position 1 the text is "element 1 (`target_offset`): invalid type: integer `-1`,
  // expected an unsigned 64-bit integer".
  const auto in_field = [&](std::size_t index) {
    return [&, index](const std::string& complaint) { return fmt::format("{}: {}", name(index), complaint); };
  };
  const auto required = [&](std::size_t index) -> Decoded<const nlohmann::json*> {
    const nlohmann::json* value = field_at(index);
    if (value == nullptr) return tl::unexpected(fmt::format("missing field `{}`", payload_fields[index]));
    return value;
  };

  media_engine::SeekRequestPayload payload;
  auto file_path = required(0).and_then([&](const nlohmann::json* v) { return decode_path_text(*v).map_error(in_field(0)); });
  if (!file_path) return tl::unexpected(file_path.error());
  payload.file_path = std::move(*file_path);
  auto target = required(1).and_then([&](const nlohmann::json* v) { return decode_unsigned_64(*v).map_error(in_field(1)); });
  if (!target) return tl::unexpected(target.error());
  payload.target_offset = *target;
  auto size = required(2).and_then([&](const nlohmann::json* v) { return decode_unsigned_64(*v).map_error(in_field(2)); });
  if (!size) return tl::unexpected(size.error());
  payload.file_size = *size;
  // The only field that may be absent: without the key the payload keeps its initial value, and an
  // explicit null stores no value.
  if (const nlohmann::json* window = field_at(3)) {
    auto decoded = decode_optional_unsigned_64(*window).map_error(in_field(3));
    if (!decoded) return tl::unexpected(decoded.error());
    payload.prefetch_window_bytes = *decoded;
  }
  return payload;
}

}  // namespace

void describe_seek_request_payload(std::string& sink) { sink += "struct SeekRequestPayload"; }

Decoded<media_engine::SeekRequestPayload> decode_seek_request_payload(const nlohmann::json& value) {
  if (value.is_object()) {
    return decode_fields(
        [&](std::size_t index) -> const nlohmann::json* {
          const auto it = value.find(payload_fields[index]);
          return it == value.end() ? nullptr : &*it;
        },
        false);
  }
  if (value.is_array()) {
    // The exact length is checked before any element is taken, since indexing a const array past
    // its end is undefined. The last field therefore cannot be left out in this form; null must
    // stand in its place. Three elements give "invalid length 3, expected struct
    // SeekRequestPayload with 4 elements".
    if (value.size() < payload_field_count)
      return tl::unexpected(fmt::format("invalid length {}, expected {}", value.size(), payload_form_with_fields()));
    if (value.size() > payload_field_count)
      return tl::unexpected(
          fmt::format("invalid length {}: too long, expected {}", value.size(), payload_form_with_fields()));
    return decode_fields([&](std::size_t index) { return &value[index]; }, true);
  }
  return tl::unexpected(invalid_type_complaint(value, payload_form()));
}

}  // namespace commands
