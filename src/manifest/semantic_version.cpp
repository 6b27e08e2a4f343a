/*
 * Takes version text apart from the back: the build part after the first "+", then the pre-release
 * after the first "-" of what remains, then the three numbers between the dots. The helpers check
 * each piece and get the whole text only so that the exception can quote it. Every failure throws
 * through fail, so a caller never gets a half-filled version.
 */
#include "manifest/semantic_version.h"

#include <charconv>
#include <stdexcept>

namespace manifest {
namespace {

[[noreturn]] void fail(std::string_view text, const std::string& why) {
  throw std::invalid_argument("version \"" + std::string(text) + "\" is not a semantic version: " + why);
}

bool is_digits(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::uint64_t parse_number(std::string_view whole, std::string_view part, const char* name) {
  if (!is_digits(part)) fail(whole, std::string(name) + " is not a number");
  if (part.size() > 1 && part[0] == '0') fail(whole, std::string(name) + " has a leading zero");
  std::uint64_t value = 0;
  // With only digits left, the one possible failure is a value above 2^64 - 1, such as
  // 18446744073709551616.
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) fail(whole, std::string(name) + " is too large");
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers carry no leading zero.
void check_identifiers(std::string_view whole, std::string_view part, const char* name, bool numeric_rule) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    // For "rc.1" the rounds take "rc" and "1". After a trailing dot, start equals the length,
    // where substr gives an empty view instead of throwing, so "rc." is refused.
    std::string_view identifier = part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (identifier.empty()) fail(whole, std::string(name) + " has an empty identifier");
    for (char c : identifier) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) fail(whole, std::string(name) + " has the character '" + std::string(1, c) + "'");
    }
    // "01" is refused, while "0" and "01a" pass.
    if (numeric_rule && is_digits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
      fail(whole, std::string(name) + " identifier " + std::string(identifier) + " has a leading zero");
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

}  // namespace

SemanticVersion parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view rest = text;
  // Cut before the dash is sought, because a build part may hold one: "1.0.0+a-b" has no
  // pre-release.
  std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    check_identifiers(text, version.build, "build part", false);
    rest = rest.substr(0, plus);
  }
  std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    check_identifiers(text, version.pre_release, "pre-release part", true);
    rest = rest.substr(0, dash);
  }
  std::size_t first_dot = rest.find('.');
  std::size_t second_dot = first_dot == std::string_view::npos ? first_dot : rest.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) fail(text, "expected major.minor.patch");
  version.major = parse_number(text, rest.substr(0, first_dot), "major");
  version.minor = parse_number(text, rest.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
  version.patch = parse_number(text, rest.substr(second_dot + 1), "patch");
  return version;
}

}  // namespace manifest
