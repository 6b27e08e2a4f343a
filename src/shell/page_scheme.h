#pragma once
// `tavelo://localhost/<path>`: the page's own files from the embedded asset table.
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/shell_context.h"

namespace shell {

inline constexpr const char* kPageScheme = "tavelo";

// The asset path that a request path asks for: a folder's `index.html` for "" (the bare origin,
// `tavelo://localhost`) and for any path ending in "/", else the path itself.
std::string page_asset_path(std::string_view request_path);

// `assets` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const PageAssets* assets);

}  // namespace shell
