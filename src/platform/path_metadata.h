#pragma once
// File-system status of a path, following links or of the item itself.
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "platform/system_error.h"

namespace platform {

struct PathMetadata {
  std::uint64_t size = 0;  // the item's length as the file system reports it
  bool is_directory = false;
};

tl::expected<PathMetadata, SystemError> read_path_metadata(const std::string& path);

// The status of the item the path names, not following a link there (a link is no directory).
tl::expected<PathMetadata, SystemError> read_item_metadata(const std::string& path);

// True when the error says that the path (or a folder on its way) does not exist.
bool is_not_found_error(SystemError error);

}  // namespace platform
