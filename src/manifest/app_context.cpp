/*
 * Turns the three manifest texts into one AppContext holding the configuration, the decoded icon,
 * the package data and the resolved permissions. Both generate_app_context overloads end in
 * generate, while compiled_asset_protocol_scope takes a shorter path that compiles just the asset
 * scope. These paths run inside with_context_error, so a value that fails to parse reaches the
 * caller as AppContextError with the cause in detail(). Scope patterns need the user's folders,
 * which depend on the configured identifier, so the identifier is read before a scope is compiled.
 */
#include "manifest/app_context.h"

#include <new>

#include <nlohmann/json.hpp>

#include "manifest/app_icons.h"
#include "manifest/manifest_files.h"
#include "manifest/permission_resolver.h"

namespace manifest {
namespace {

using nlohmann::json;

json parse_file(std::string_view text, const char* name) {
  try {
    return json::parse(text);
  } catch (const json::exception& error) {
    // The parser's message does not say which text it was reading, so the name goes in front.
    throw std::invalid_argument(std::string(name) + " is not valid JSON: " + error.what());
  }
}

Rgba parse_colour(const std::string& text) {
  auto hex = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
      char c = text[i];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) throw std::invalid_argument("colour \"" + text + "\" is not #RRGGBB or #RRGGBBAA");
      value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
  };
  // hex indexes the text without a bounds check, so the length must be settled before it is
  // called. "#1a2B3c" gives red 1*16+10 = 26, green 2*16+11 = 43, blue 3*16+12 = 60 and, having no
  // fourth pair, alpha 255.
  if (text.size() != 7 && text.size() != 9) throw std::invalid_argument("colour \"" + text + "\" is not #RRGGBB or #RRGGBBAA");
  if (text[0] != '#') throw std::invalid_argument("colour \"" + text + "\" does not start with #");
  return Rgba{hex(1), hex(3), hex(5), text.size() == 9 ? hex(7) : std::uint8_t{255}};
}

WindowConfig parse_window(const json& data) {
  WindowConfig window;
  // A default replaces an absent key; a key that is present with the wrong type throws.
  window.label = data.value("label", "main");
  window.url = data.value("url", "index.html");
  window.title = data.value("title", "");
  window.width = data.value("width", 800);
  window.height = data.value("height", 600);
  if (data.contains("minWidth")) window.min_width = data["minWidth"].get<int>();
  if (data.contains("minHeight")) window.min_height = data["minHeight"].get<int>();
  if (data.contains("backgroundColor")) window.background_color = parse_colour(data["backgroundColor"].get<std::string>());
  return window;
}

// Absent lists count as empty, and without an allow pattern the scope allows no path.
PathScope parse_path_scope(const json& scope, const PathVariables& variables) {
  std::vector<PathPattern> allow, deny;
  for (const auto& pattern : scope.value("allow", json::array())) allow.push_back(PathPattern::compile(pattern.get<std::string>(), variables));
  for (const auto& pattern : scope.value("deny", json::array())) deny.push_back(PathPattern::compile(pattern.get<std::string>(), variables));
  return PathScope(std::move(allow), std::move(deny));
}

// The steps in the order the context is assembled: configuration, assets, icon, version,
// permissions, package information.
AppContext generate(const assets::EmbeddedAssetTable& table, const ManifestTexts& texts) {
  json config = parse_file(texts.config, "tavelo.conf.json");

  AppConfig app;
  // at() throws on a missing key and so marks the required ones; value() supplies a default for
  // the optional ones.
  app.product_name = config.at("productName").get<std::string>();
  app.version_text = config.at("version").get<std::string>();
  app.identifier = config.at("identifier").get<std::string>();
  const json& window_section = config.at("app");
  app.global_page_api = window_section.value("withGlobalPageApi", false);
  for (const auto& window : window_section.value("windows", json::array())) app.windows.push_back(parse_window(window));

  PathVariables variables = user_path_variables(app.identifier);
  // value() returns a new object; binding it to a const reference keeps it alive until the
  // function ends.
  const json& security = window_section.value("security", json::object());
  app.content_security_policy = security.contains("csp") && !security["csp"].is_null();
  const json& asset_protocol = security.value("assetProtocol", json::object());
  app.asset_protocol_enabled = asset_protocol.value("enable", false);
  app.asset_protocol_scope = parse_path_scope(asset_protocol.value("scope", json::object()), variables);

  const json& build = config.at("build");
  app.dev_url = parse_dev_url(build.at("devUrl").get<std::string>());
  app.frontend_dist = build.value("frontendDist", "");
  app.bundle_icons = config.at("bundle").value("icon", std::vector<std::string>{});

  // An icon that does not decode leaves the optional empty and does not fail the context.
  std::optional<RgbaImage> icon = decode_png_rgba(application_icon_32_png());
  app.version = parse_semantic_version(app.version_text);

  PermissionSet permissions = resolve_permissions(parse_file(texts.capability, "capabilities/main.json"),
                                                  parse_file(texts.builtin_permissions, "permissions/builtin.json"),
                                                  variables);

  const json& package = config.value("package", json::object());
  // Copies the name and version, so it has to be built before app is moved from.
  PackageInfo info{app.product_name, app.version_text, package.value("description", ""),
                   package.value("packageName", ""), package.value("author", "")};

  return AppContext{std::move(app), table, std::move(icon), std::move(info), std::move(permissions)};
}

// The handler order matters: AppContextError is itself a std::exception, and wrapping it again
// would replace its detail with the fixed fatal text. Running out of memory is passed on
// unchanged, as it says nothing about the manifest.
template <class Build>
auto with_context_error(Build build) {
  try {
    return build();
  } catch (const AppContextError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw AppContextError(error.what());
  }
}

}  // namespace

// With duplicate labels the first configured window wins. The pointer refers into `windows` and is
// valid only while that vector is unchanged.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& window : windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

AppContextError::AppContextError(std::string detail) : std::runtime_error(kAppContextFatalText), detail_(std::move(detail)) {}

ManifestTexts compiled_manifest_texts() {
  return {app_config_json(), main_capability_json(), builtin_permissions_json()};
}

AppContext generate_app_context(const assets::EmbeddedAssetTable& assets) {
  return generate_app_context(assets, compiled_manifest_texts());
}

AppContext generate_app_context(const assets::EmbeddedAssetTable& assets, const ManifestTexts& texts) {
  return with_context_error([&] { return generate(assets, texts); });
}

PathScope compiled_asset_protocol_scope() {
  return with_context_error([] {
    json config = parse_file(app_config_json(), "tavelo.conf.json");
    const json& security = config.at("app").value("security", json::object());
    const json& asset_protocol = security.value("assetProtocol", json::object());
    return parse_path_scope(asset_protocol.value("scope", json::object()),
                            user_path_variables(config.at("identifier").get<std::string>()));
  });
}

// The context is complete before emplace runs, so a throw leaves the slot as it was.
void build_app_context(const assets::EmbeddedAssetTable& assets, std::optional<AppContext>& slot) {
  slot.emplace(generate_app_context(assets));
}

}  // namespace manifest
