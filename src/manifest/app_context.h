#pragma once
// The application context: the compiled-in manifest (identity, window `main`, asset protocol
// scope, bundle and package data, the resolved permission grant with its scopes) around the
// embedded page assets. Built once at start-up, read-only afterwards (safe from any thread).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_asset_table.h"
#include "manifest/dev_url.h"
#include "manifest/path_scope.h"
#include "manifest/permission_set.h"
#include "manifest/rgba_image.h"
#include "manifest/semantic_version.h"

namespace manifest {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowConfig {
  std::string label;
  std::string url;  // an application asset, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<Rgba> background_color;
};

struct AppConfig {
  std::string product_name;
  std::string identifier;
  std::string version_text;
  SemanticVersion version;
  std::string frontend_dist;  // build time only: the folder the embedded assets came from
  DevUrl dev_url;
  bool global_page_api = false;
  bool content_security_policy = false;  // none is configured
  std::vector<WindowConfig> windows;
  bool asset_protocol_enabled = false;
  PathScope asset_protocol_scope;
  std::vector<std::string> bundle_icons;

  // The configured window with this label, or nullptr.
  const WindowConfig* window(std::string_view label) const;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string package_name;
  std::string author;
};

struct AppContext {
  AppConfig config;
  assets::EmbeddedAssetTable assets;
  std::optional<RgbaImage> default_window_icon;
  PackageInfo package;
  PermissionSet permissions;
};

// A compiled-in value that does not parse (version, development address, an edited capability).
// what() is the fatal error text the host shows; detail() says what failed.
class AppContextError : public std::runtime_error {
 public:
  explicit AppContextError(std::string detail);
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// The fatal error text of a context that cannot be built.
inline constexpr const char* kAppContextFatalText = "called `Result::unwrap()` on an `Err` value";

// The text of the three manifest files.
struct ManifestTexts {
  std::string_view config;               // app/tavelo.conf.json
  std::string_view capability;           // app/capabilities/main.json
  std::string_view builtin_permissions;  // app/permissions/builtin.json
};

// The manifest files compiled into this program.
ManifestTexts compiled_manifest_texts();

// Builds the context from the compiled-in manifest and a copy of `assets`. Touches neither disk
// nor network apart from the user folders that scope variables resolve to. Throws
// AppContextError.
AppContext generate_app_context(const assets::EmbeddedAssetTable& assets);
// The same from the given manifest texts (what the compiled-in ones go through).
AppContext generate_app_context(const assets::EmbeddedAssetTable& assets, const ManifestTexts& texts);

// The asset protocol scope of the compiled-in configuration, for code that needs only the
// scope (the GStreamer source in the web process). Throws AppContextError.
PathScope compiled_asset_protocol_scope();

// Body of the context thread: generate_app_context(assets) into `slot`. Throws AppContextError
// (the host turns it into its fatal error).
void build_app_context(const assets::EmbeddedAssetTable& assets, std::optional<AppContext>& slot);

}  // namespace manifest
