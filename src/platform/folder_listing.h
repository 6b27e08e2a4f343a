#pragma once
// The entries of a folder, each with what its own entry says it is and, on request, the status
// of what it leads to (links followed), read in one pass over the folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace platform {

enum class EntryKind { file, directory, symlink, other };

// The status of an item, links followed. Times are milliseconds since the epoch, nullopt where
// the file system keeps none (a birth time of 0 counts as none).
struct ItemStatus {
  bool is_file = false;
  bool is_directory = false;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified_ms;
  std::optional<std::int64_t> accessed_ms;
  std::optional<std::int64_t> born_ms;
};

struct FolderEntry {
  std::string name;  // the name's bytes as the file system holds them
  EntryKind kind = EntryKind::other;
  std::optional<ItemStatus> status;  // with_status only; nullopt when it cannot be read
};

// The entries of `path` without "." and "..", in the folder's own order.
tl::expected<std::vector<FolderEntry>, SystemError> list_folder(const std::string& path, bool with_status);

// The status of `path`, links followed.
tl::expected<ItemStatus, SystemError> read_item_status(const std::string& path);

// True when `path` itself is a symbolic link.
bool is_symlink(const std::string& path);

}  // namespace platform
