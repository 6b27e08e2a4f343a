#pragma once
// `asset://localhost/<percent-encoded absolute path>`: local files for the page's fetch, with
// Range support, each path checked against the asset scope. Answered only to our own page in
// window `main` (the bridge's sender rule); the file work runs off the main loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/asset_answer.h"

namespace shell {

inline constexpr const char* kAssetScheme = "asset";

struct AssetScheme {
  std::shared_ptr<const AssetFiles> files;
  // The label of the window that holds the web view, nullopt for a view the shell does not know.
  std::function<std::optional<std::string>(WebKitWebView*)> window_label_of;
};

// `scheme` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, AssetScheme* scheme);

}  // namespace shell
