#include "shell/asset_scheme.h"

#include <cstring>
#include <string>

#include "shell/ipc_scheme.h"
#include "shell/ipc_sender.h"
#include "shell/scheme_response.h"

namespace shell {

namespace {

void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<AssetScheme*>(data);
  const std::string origin = request_header(request, "Origin");
  const bool our_origin = origin == kAppOrigin;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "OPTIONS") == 0) {
    // CORS preflight: only our own origin is told it may read.
    finish_with_text(request, our_origin ? 204 : 403, our_origin ? cors_headers() : HeaderList{}, "");
    return;
  }

  // The bridge's rule: a foreign page (in the window or in a frame of it) can neither read local
  // files nor tell an existing file from a missing one.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const IpcSender sender{origin, page_uri ? page_uri : "", view ? scheme->window_label_of(view) : std::nullopt};
  if (std::optional<std::string> refusal = refuse_sender(sender, "read local files")) {
    finish_with_text(request, 403, our_origin ? cors_headers() : HeaderList{}, *refusal);
    return;
  }

  g_object_ref(request);
  answer_asset_request({webkit_uri_scheme_request_get_uri(request), request_header(request, "Range")}, scheme->files,
                       [request](AssetReply reply) {
                         HeaderList headers = cors_headers();
                         headers.insert(headers.end(), reply.headers.begin(), reply.headers.end());
                         finish_with_stream(request, reply.status, reply.content_type, headers, reply.body, reply.length);
                         g_object_unref(reply.body);
                         g_object_unref(request);
                       });
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AssetScheme* scheme) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_local_file, scheme, nullptr);
}

}  // namespace shell
