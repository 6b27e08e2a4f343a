#pragma once
// Content type of a page file or local media file, told by its file name's extension.
#include <string_view>

namespace assets {

// The content type for `path` (case-insensitive extension); "application/octet-stream" when
// the extension is unknown.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace assets
