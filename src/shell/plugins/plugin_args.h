#pragma once
// Argument decoding shared by the plug-ins; a failure is a PluginCallError answered to the page.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/system_error.h"
#include "shell/bridge_answer.h"
#include "shell/shell_policy.h"

namespace shell {

class PluginCallError : public std::runtime_error {
 public:
  PluginCallError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  BridgeAnswer answer() const;
  int status() const { return status_; }

 private:
  int status_;
};

[[noreturn]] void throw_bad_argument(std::string_view command, std::string_view key, std::string_view complaint);
// "failed to <action> <path>: <system error text>".
[[noreturn]] void throw_system_error(std::string_view action, const std::filesystem::path& path,
                                     platform::SystemError error);

std::string string_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
std::uint64_t unsigned_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
std::int64_t signed_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
// An optional boolean member of an optional object member (`options.recursive`).
bool option_flag(const nlohmann::json& args, std::string_view command, std::string_view key);

// The `path` argument, absolute, as the item's own path (platform::resolve_item_path: "." and
// ".." and trailing separators folded, the parent folder's links resolved, the last component
// kept so that a link itself is removed), refused with 403 when the file-system scope does not
// allow it or the file it leads to.
std::filesystem::path scoped_path_arg(const nlohmann::json& args, std::string_view command,
                                      const ShellPolicy& policy);
// `scoped_path_arg` of a path text taken from the argument `key` (one item of a list of paths).
std::filesystem::path scoped_path(const std::string& text, std::string_view command, std::string_view key,
                                  const ShellPolicy& policy);

}  // namespace shell
