#pragma once
// Removal of files and directory trees.
#include <string>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace platform {

// Clears the item's read-only mark so that removing it is not refused for that reason. A link
// is left alone: the mark would be cleared on its target, which is not being removed.
tl::expected<void, SystemError> clear_read_only_mark(const std::string& path);

// Removes a file (or a link, never its target).
tl::expected<void, SystemError> remove_file(const std::string& path);

// Removes a directory and everything below it (a link to a directory: only the link).
tl::expected<void, SystemError> remove_directory_tree(const std::string& path);

}  // namespace platform
