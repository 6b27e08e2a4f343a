#include "commands/file_deletion.h"

#include <thread>

#include <fmt/format.h>

#include "platform/native_path.h"
#include "platform/path_metadata.h"
#include "platform/path_removal.h"

namespace commands {

DeletionSteps system_deletion_steps() {
  DeletionSteps steps;
  steps.remove = [](const std::string& path, bool is_directory) {
    return is_directory ? platform::remove_directory_tree(path) : platform::remove_file(path);
  };
  steps.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return steps;
}

tl::expected<bool, std::string> delete_file_native(std::string_view path, const DeletionSteps& steps) {
  const std::string p = platform::normalize_native_path(path);
  const auto metadata = platform::read_path_metadata(p);
  if (!metadata) {
    if (platform::is_not_found_error(metadata.error())) return true;  // nothing there: nothing to delete
    // Any other status failure (no permission to look) may hide an existing item.
    return tl::unexpected(fmt::format("{}: {}", platform::system_error_text(metadata.error()), p));
  }

  (void)platform::clear_read_only_mark(p);  // a failure here shows in the removal itself
  const bool is_directory = metadata->is_directory;
  if (steps.before_removal) steps.before_removal(p);

  platform::SystemError last_error;
  for (int attempt = 1; attempt <= DELETE_MAX_ATTEMPTS; ++attempt) {
    const auto removed = steps.remove(p, is_directory);
    if (removed) return true;
    last_error = removed.error();
    if (attempt < DELETE_MAX_ATTEMPTS) steps.sleep(DELETE_RETRY_DELAY_MS);
  }
  return tl::unexpected(fmt::format("{}: {}", platform::system_error_text(last_error), p));
}

}  // namespace commands
