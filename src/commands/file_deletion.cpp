#include "commands/file_deletion.h"

#include <thread>

#include <fmt/format.h>

#include "platform/native_path.h"
#include "platform/path_metadata.h"
#include "platform/path_removal.h"

namespace commands {

namespace {

std::string deletion_error(platform::SystemError error, std::string_view path) {
  return fmt::format("{}: {}", platform::system_error_text(error), path);
}

}  // namespace

DeletionSteps system_deletion_steps() {
  DeletionSteps steps;
  steps.remove = [](const std::string& path) { return platform::remove_path(path, platform::RemovalDepth::tree); };
  steps.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return steps;
}

tl::expected<std::string, std::string> deletion_target(std::string_view path) {
  const std::string p = platform::normalize_native_path(path);
  auto target = platform::resolve_item_path(p);
  if (!target) return tl::unexpected(deletion_error(target.error(), p));
  // Refused before any attempt: the removal would refuse it ten times.
  if (platform::is_root_path(*target)) return tl::unexpected(deletion_error(platform::invalid_argument_error(), p));
  return std::move(*target);
}

tl::expected<bool, std::string> delete_file_native(const std::string& target, const DeletionSteps& steps) {
  // The item itself: a link whose target is gone is still there to be removed.
  if (const auto item = platform::read_item_metadata(target); !item) {
    if (platform::is_not_found_error(item.error())) return true;  // nothing there: nothing to delete
    // Any other status failure (no permission to look) may hide an existing item.
    return tl::unexpected(deletion_error(item.error(), target));
  }

  (void)platform::clear_read_only_mark(target);  // a failure here shows in the removal itself
  if (steps.before_removal) steps.before_removal(target);

  platform::SystemError last_error;
  for (int attempt = 1; attempt <= DELETE_MAX_ATTEMPTS; ++attempt) {
    const auto removed = steps.remove(target);
    if (removed) return true;
    last_error = removed.error();
    if (attempt < DELETE_MAX_ATTEMPTS) steps.sleep(DELETE_RETRY_DELAY_MS);
  }
  return tl::unexpected(deletion_error(last_error, target));
}

}  // namespace commands
