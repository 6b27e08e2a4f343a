/*
 * Reads one Range header against a file size and formats the matching Content-Range values. The
 * header is split at the first '=' and then at the first '-', with blanks trimmed around each
 * piece; an empty first piece selects the suffix form. Syntax is settled before the size is looked
 * at, so a malformed header gives the whole file even when the file is empty.
 */
#include "assets/byte_range.h"

#include <charconv>
#include <limits>

namespace assets {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Lowers ASCII letters only, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

enum class NumberStatus { ok, invalid, too_large };

struct Number {
  NumberStatus status;
  std::uint64_t value = 0;
};

// Digits only (no sign, no spaces); a number that does not fit 64 bits is reported as too
// large so that the caller can still tell "past the end" from "malformed".
Number parse_digits(std::string_view text) {
  if (text.empty()) return {NumberStatus::invalid};
  for (char c : text) {
    if (c < '0' || c > '9') return {NumberStatus::invalid};
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return {NumberStatus::too_large};
  if (error != std::errc() || end != text.data() + text.size()) return {NumberStatus::invalid};
  return {NumberStatus::ok, value};
}

}  // namespace

RangeRequest parse_byte_range(std::string_view header, std::uint64_t size) {
  const RangeRequest whole{};
  const RangeRequest unsatisfiable{RangeKind::unsatisfiable, {}};

  header = trim(header);
  auto equals = header.find('=');
  if (equals == std::string_view::npos) return whole;
  if (!equals_ignoring_case(trim(header.substr(0, equals)), "bytes")) return whole;
  std::string_view range_set = trim(header.substr(equals + 1));
  if (range_set.find(',') != std::string_view::npos) return whole;

  auto dash = range_set.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = trim(range_set.substr(0, dash));
  std::string_view last_text = trim(range_set.substr(dash + 1));

  if (first_text.empty()) {
    // Suffix range: the last n bytes.
    Number suffix = parse_digits(last_text);
    if (suffix.status == NumberStatus::invalid) return whole;
    if (suffix.status == NumberStatus::ok && suffix.value == 0) return unsatisfiable;
    // An empty file has no last byte, and size - 1 below would wrap around.
    if (size == 0) return unsatisfiable;
    // With size 1000, a suffix of 300 gives 700-999; a suffix of 5000 is cut to 1000 and gives
    // 0-999.
    std::uint64_t count = suffix.status == NumberStatus::too_large || suffix.value > size ? size : suffix.value;
    return {RangeKind::partial, {size - count, size - 1}};
  }

  Number first = parse_digits(first_text);
  if (first.status == NumberStatus::invalid) return whole;
  // Stands for an open end and also for a last position too large for 64 bits; both are cut to
  // size - 1 at the end.
  std::uint64_t last_value = std::numeric_limits<std::uint64_t>::max();
  if (!last_text.empty()) {
    Number last = parse_digits(last_text);
    if (last.status == NumberStatus::invalid) return whole;
    if (last.status == NumberStatus::ok) last_value = last.value;
    // A last position before the first makes the range invalid, so the header is ignored.
    if (first.status == NumberStatus::too_large && last.status == NumberStatus::ok) return whole;
    // A number that is too large keeps the value 0, so the statuses are tested before the values;
    // otherwise a huge last position would look like a reversed range.
    if (first.status == NumberStatus::ok && last.status == NumberStatus::ok && last.value < first.value) return whole;
  }
  // With size 0 this holds for every first position, so size - 1 below cannot wrap.
  if (first.status == NumberStatus::too_large || first.value >= size) return unsatisfiable;
  // With size 1000, "bytes=200-" and "bytes=200-4000" both give 200-999, while "bytes=200-299"
  // stays as it is.
  return {RangeKind::partial, {first.value, last_value >= size ? size - 1 : last_value}};
}

std::string content_range_header(const ByteRange& range, std::uint64_t size) {
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
}

std::string unsatisfiable_content_range_header(std::uint64_t size) {
  return "bytes */" + std::to_string(size);
}

}  // namespace assets
