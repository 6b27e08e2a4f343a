/*
 * Answers requests for the page's own files from the asset table given at registration:
 * serve_page_file checks the origin of the full URI first, then maps the request path to an asset
 * path, and an unknown asset ends in a 404 just as a foreign origin does.
 */
#include "shell/page_scheme.h"

#include <string>

#include "shell/ipc_sender.h"
#include "shell/scheme_response.h"

namespace shell {

namespace {

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const PageAssets*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri_origin(uri) != kAppOrigin) {
    finish_with_text(request, 404, {}, "Not found");
    return;
  }
  const char* request_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = page_asset_path(request_path ? request_path : "");
  std::optional<std::vector<std::uint8_t>> bytes = assets->get(path);
  if (!bytes) {
    finish_with_text(request, 404, {}, "Not found: " + path);
    return;
  }
  finish_with_bytes(request, 200, assets->mime_type(path), {{"Cache-Control", "no-cache"}}, std::move(*bytes));
}

}  // namespace

std::string page_asset_path(std::string_view request_path) {
  // Never empty from here on, so back() is defined: "" becomes "/" and then "/index.html", and
  // "/docs/" becomes "/docs/index.html".
  std::string path(request_path.empty() ? "/" : request_path);
  if (path.back() == '/') path += "index.html";
  return path;
}

void register_page_scheme(WebKitWebContext* context, const PageAssets* assets) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page_file, const_cast<PageAssets*>(assets),
                                         nullptr);
}

}  // namespace shell
