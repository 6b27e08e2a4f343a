#pragma once
// The deletion command: removes a file, a link or a directory tree, retrying while the system
// refuses.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace commands {

inline constexpr int DELETE_MAX_ATTEMPTS = 10;
inline constexpr std::chrono::milliseconds DELETE_RETRY_DELAY_MS{150};

// The steps that touch the file system or the clock; tests replace them.
struct DeletionSteps {
  // Removes the item once: a directory with its whole tree, anything else (a link too) as itself.
  std::function<tl::expected<void, platform::SystemError>(const std::string& path)> remove;
  // Pauses between attempts.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Told the path just before the first attempt (the host drops it from the mapped-file cache).
  std::function<void(const std::string& path)> before_removal;
};

// The system's removal (platform::remove_path of a tree) and sleep, without a step before removal.
DeletionSteps system_deletion_steps();

// The one path a deletion checks and removes: the native path rule, then the item's own path
// (platform::resolve_item_path: "link/", "link/." and "link/x/.." name the link, not its
// target). Fails with "{system error}: {path}".
tl::expected<std::string, std::string> deletion_target(std::string_view path);

// Deletes the item at a path from deletion_target. True when it is gone, at once when it does
// not exist; after DELETE_MAX_ATTEMPTS failed attempts "{system error}: {path}".
tl::expected<bool, std::string> delete_file_native(const std::string& target, const DeletionSteps& steps);

}  // namespace commands
