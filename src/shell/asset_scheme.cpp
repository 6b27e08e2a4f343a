#include "shell/asset_scheme.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "assets/asset_url.h"
#include "assets/byte_range.h"
#include "assets/mime_type.h"
#include "platform/file.h"
#include "platform/system_error.h"
#include "shell/file_range_stream.h"
#include "shell/ipc_scheme.h"
#include "shell/scheme_response.h"

namespace shell {

namespace {

void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* policy = static_cast<const ShellPolicy*>(data);
  HeaderList headers = cors_headers();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "OPTIONS") == 0) {
    finish_with_text(request, 204, headers, "");
    return;
  }

  auto decoded = assets::decode_asset_url(webkit_uri_scheme_request_get_uri(request));
  if (auto* failure = std::get_if<assets::AssetUrlError>(&decoded)) {
    finish_with_text(request, 400, headers, failure->message);
    return;
  }
  const std::filesystem::path& path = std::get<std::filesystem::path>(decoded);
  if (!policy->asset_path_allowed || !policy->asset_path_allowed(path)) {
    finish_with_text(request, 403, headers, fmt::format("asset protocol not configured to allow the path: {}", path.string()));
    return;
  }

  // Opened without blocking and checked to be a plain file first: this runs on the main loop, and
  // a FIFO without a writer would otherwise freeze the window.
  auto opened = platform::open_regular_file(path.string());
  if (!opened) {
    finish_with_text(request, opened.error().code == ENOENT ? 404 : 403, headers,
                     fmt::format("cannot read {}: {}", path.string(), platform::system_error_text(opened.error())));
    return;
  }
  const std::uint64_t size = opened->size;
  const std::string content_type(assets::mime_type_for_path(path.string()));
  headers.emplace_back("Accept-Ranges", "bytes");
  const assets::RangeRequest range = assets::parse_byte_range(request_header(request, "Range"), size);
  switch (range.kind) {
    case assets::RangeKind::unsatisfiable: {
      headers.emplace_back("Content-Range", assets::unsatisfiable_content_range_header(size));
      finish_with_text(request, 416, headers, "Range Not Satisfiable");
      return;
    }
    case assets::RangeKind::partial: {
      headers.emplace_back("Content-Range", assets::content_range_header(range.range, size));
      GInputStream* stream = file_range_stream_new(std::move(opened->file), range.range.first, range.range.length());
      finish_with_stream(request, 206, content_type, headers, stream, static_cast<std::int64_t>(range.range.length()));
      g_object_unref(stream);
      return;
    }
    case assets::RangeKind::whole: {
      GInputStream* stream = file_range_stream_new(std::move(opened->file), 0, size);
      finish_with_stream(request, 200, content_type, headers, stream, static_cast<std::int64_t>(size));
      g_object_unref(stream);
      return;
    }
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const ShellPolicy* policy) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_local_file, const_cast<ShellPolicy*>(policy),
                                         nullptr);
}

}  // namespace shell
