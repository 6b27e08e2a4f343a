/*
 * Turns the loose JSON of a plug-in call into checked C++ values and every complaint into a
 * PluginCallError. The readers of required arguments go through member(), so a missing key ends in
 * a 400 that names key and command, while option_flag takes absence as false. scoped_path holds
 * the path rule: callers must use the path it returns, not the text they passed in, because the
 * returned one is what the scope check covered.
 */
#include "shell/plugins/plugin_args.h"

#include <limits>

#include <fmt/format.h>

#include "commands/native_arguments.h"
#include "platform/path_removal.h"

namespace shell {

BridgeAnswer PluginCallError::answer() const {
  // Only 403 becomes a refusal; other statuses share the plain error form.
  return status_ == 403 ? BridgeAnswer::refused(what()) : BridgeAnswer::error(what());
}

void throw_bad_argument(std::string_view command, std::string_view key, std::string_view complaint) {
  throw PluginCallError(400, fmt::format("invalid args `{}` for command `{}`: {}", key, command, complaint));
}

void throw_system_error(std::string_view action, const std::filesystem::path& path, platform::SystemError error) {
  throw PluginCallError(400, fmt::format("failed to {} {}: {}", action, path.string(), platform::system_error_text(error)));
}

namespace {

// The result points into `args` and lives only as long as it does. A key that is present with null
// passes here and is left to the caller's type check.
const nlohmann::json& member(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object()) throw_bad_argument(command, key, "the arguments are not a JSON object");
  auto it = args.find(key);
  if (it == args.end()) throw_bad_argument(command, key, fmt::format("missing required key {}", key));
  return *it;
}

}  // namespace

std::string string_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const nlohmann::json& value = member(args, command, key);
  if (!value.is_string()) throw_bad_argument(command, key, "expected a string");
  return value.get<std::string>();
}

std::uint64_t unsigned_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const commands::Decoded<std::uint64_t> value = commands::decode_unsigned_64(member(args, command, key));
  if (!value) throw_bad_argument(command, key, value.error());
  return *value;
}

std::int64_t signed_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const nlohmann::json& value = member(args, command, key);
  if (value.is_number_integer()) {
    // Unsigned values above the signed maximum would wrap: 9223372036854775808 would come out as a
    // negative offset. A number with a fraction part, even 1.0, is no integer here and is refused
    // below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      throw_bad_argument(command, key, "integer out of range");
    }
    return value.get<std::int64_t>();
  }
  throw_bad_argument(command, key, "expected an integer");
}

bool option_flag(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object()) return false;
  auto options = args.find("options");
  if (options == args.end() || options->is_null()) return false;
  if (!options->is_object()) throw_bad_argument(command, "options", "expected an object");
  auto flag = options->find(key);
  if (flag == options->end() || flag->is_null()) return false;
  // Absent and null both mean false, but the string "true" or the number 1 is refused rather than
  // converted.
  if (!flag->is_boolean()) throw_bad_argument(command, "options", fmt::format("{} must be a boolean", key));
  return flag->get<bool>();
}

std::filesystem::path scoped_path_arg(const nlohmann::json& args, std::string_view command,
                                      const ShellPolicy& policy) {
  return scoped_path(string_arg(args, command, "path"), command, "path", policy);
}

std::filesystem::path scoped_path(const std::string& text, std::string_view command, std::string_view key,
                                  const ShellPolicy& policy) {
  // A relative path would depend on the process's working directory, so it is refused before it is
  // resolved.
  if (text.empty() || !std::filesystem::path(text).is_absolute()) {
    throw_bad_argument(command, key, "expected an absolute path");
  }
  // Always throws, so the code after each call can rely on its check; that is why `*item` below is
  // never read while unset.
  const auto refuse = [&] {
    throw PluginCallError(403, fmt::format("forbidden path: {}", text));
  };
  // The item's own path, the one that is checked and then used: a link named as "link/" or
  // "link/x/.." stays the link, so a removal removes the link and never empties its target.
  auto item = platform::resolve_item_path(text);
  if (!item) refuse();  // links that cannot be resolved could lead anywhere
  const std::filesystem::path path(*item);
  if (!policy.fs_path_allowed || !policy.fs_path_allowed(path)) refuse();
  std::error_code error;
  // Follows the item to where it leads. With /media/a linking to /etc/x, the first check saw
  // /media/a and the second must also allow /etc/x. Missing last parts are no error here, so an
  // absent file gets the command's own message.
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  if (error || (target != path && !policy.fs_path_allowed(target))) refuse();
  return path;
}

}  // namespace shell
