#pragma once
// `asset://localhost/<percent-encoded absolute path>`: local files for the page's fetch, with
// Range support, each path checked against the asset scope.
#include <webkit2/webkit2.h>

#include "shell/shell_policy.h"

namespace shell {

inline constexpr const char* kAssetScheme = "asset";

// `policy` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const ShellPolicy* policy);

}  // namespace shell
