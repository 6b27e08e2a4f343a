#pragma once
// The answer to one `asset://localhost/<percent-encoded path>` request: the scope check, the
// open and the length of the file run on a worker thread, the reply is handed back on the
// caller's main loop, and its body is read off the main loop too (file_range_stream). A slow or
// stalled disk never holds up the window or the other requests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>
#include <tl/expected.hpp>

#include "platform/file.h"
#include "shell/file_range_stream.h"
#include "shell/scheme_response.h"

namespace shell {

// What serving a file needs; tests slow the open and the reads down.
struct AssetFiles {
  // The asset scope (absolute, lexically normal paths); unset allows nothing.
  std::function<bool(const std::filesystem::path&)> path_allowed;
  std::function<tl::expected<platform::RegularFile, platform::SystemError>(const std::string& path)> open =
      platform::open_regular_file;
  RangeReader reader = file_read_at();
};

struct AssetRequest {
  std::string uri;
  std::string range_header;  // "" when the request has none
};

struct AssetReply {
  int status = 200;
  std::string content_type;
  HeaderList headers;  // besides the CORS headers, which the caller adds
  GInputStream* body = nullptr;  // owned: the receiver unrefs it
  std::int64_t length = 0;
};

// Answers the request: 200 or 206 with the bytes, 416 for a range outside the file, 404 for a
// missing file, 403 outside the scope or for anything but a plain file, 400 for a malformed URL.
// `done` runs on the thread-default main context of the caller, once.
void answer_asset_request(AssetRequest request, std::shared_ptr<const AssetFiles> files,
                          std::function<void(AssetReply)> done);

}  // namespace shell
