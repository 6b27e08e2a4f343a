#pragma once
// The deletion command: removes a file or a directory tree, retrying while the system refuses.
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
  // Removes the item once: a directory with its whole tree, anything else as a file.
  std::function<tl::expected<void, platform::SystemError>(const std::string& path, bool is_directory)> remove;
  // Pauses between attempts.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Told the path just before the first attempt (the host drops it from the mapped-file cache).
  std::function<void(const std::string& path)> before_removal;
};

// The system's removal and sleep, without a step before removal.
DeletionSteps system_deletion_steps();

// Deletes the item at the normalised path. True when it is gone, at once when it does not
// exist; after DELETE_MAX_ATTEMPTS failed attempts "{system error}: {path}".
tl::expected<bool, std::string> delete_file_native(std::string_view path, const DeletionSteps& steps);

}  // namespace commands
