#pragma once
// Removal of files, links and directory trees: the one routine behind every deletion the page
// can ask for (the deletion command and the file-system plug-in's remove).
#include <string>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace platform {

// The path of the item that a path names itself: "." and ".." components and trailing
// separators folded lexically, the parent folder's links resolved, the last component kept as it
// is. A link named by the path (also as "link/", "link/." or "link/x/..") stays the link, so it
// is the link that is removed or checked, never its target. Relative paths are made absolute; a
// path that folds to the root ("/", "/tmp/..") is the root. Fails with "Invalid argument" for an
// empty path and with the system's error when the parent's links cannot be resolved.
tl::expected<std::string, SystemError> resolve_item_path(const std::string& path);

// True for the root folder ("/"), which is never removed.
bool is_root_path(const std::string& path);

// Clears the item's read-only mark so that removing it is not refused for that reason. A link
// is left alone: the mark would be cleared on its target, which is not being removed.
tl::expected<void, SystemError> clear_read_only_mark(const std::string& path);

enum class RemovalDepth {
  item,  // a directory is removed only when it is empty
  tree,  // a directory is removed with everything below it
};

// Removes the item at a path from resolve_item_path, as the item itself (never through a link):
// a file, link, FIFO or socket is unlinked; a directory is removed as `depth` says, and the links
// inside a tree are removed as links, their targets untouched. A missing item fails with the
// system's "not found" error, the root with "Invalid argument".
tl::expected<void, SystemError> remove_path(const std::string& path, RemovalDepth depth);

}  // namespace platform
