#pragma once
// `tavelo://localhost/<path>`: the page's own files from the embedded asset table.
#include <webkit2/webkit2.h>

#include "shell/shell_context.h"

namespace shell {

inline constexpr const char* kPageScheme = "tavelo";

// `assets` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const PageAssets* assets);

}  // namespace shell
