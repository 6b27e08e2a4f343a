/*
 * A path counts as readable here when its metadata can be read.
 */
#include "platform/path_status.h"

#include "platform/path_metadata.h"

namespace platform {

bool path_status_readable(const std::string& path) { return read_path_metadata(path).has_value(); }

}  // namespace platform
