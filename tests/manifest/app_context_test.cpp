/*
 * Checks what the compiled-in manifest turns into: window settings, package data, icon, assets,
 * path and link scopes, and command grants. Most tests read one constant context, built on first
 * use from a tiny asset table. The failure tests replace a single configuration value in a copy,
 * generate a context again and look for the offending text in the error's detail. Expected counts
 * and values mirror the manifest, so a change there has to be repeated here.
 */
#include "manifest/app_context.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string_view>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace {

using manifest::ExecutionContext;

// A one-file table: the context keeps its own copy of whatever table it is given.
assets::EmbeddedAssetTable tiny_table() {
  // Brotli stream of "hi" (quality 11).
  static const std::array<std::uint8_t, 6> blob{0x8f, 0x00, 0x80, 0x68, 0x69, 0x03};
  // The 2 is the length of "hi" once unpacked, against six packed bytes. The arrays are static so
  // that they outlive this call, whatever the returned table keeps of them.
  static const std::array<assets::EmbeddedAssetStream, 1> streams{{{0, blob.size(), 2}}};
  static const std::array<assets::EmbeddedAssetEntry, 1> entries{{{"/index.html", 0}}};
  assets::EmbeddedAssetData data;
  data.entries = entries;
  data.streams = streams;
  data.blob = blob;
  return assets::EmbeddedAssetTable(data);
}

// Built on the first call and shared by the tests after it, so a test that needs other settings
// goes through generate_with instead of changing this one. If building throws, the next call tries
// again.
const manifest::AppContext& context() {
  static const manifest::AppContext built = manifest::generate_app_context(tiny_table());
  return built;
}

TEST(AppContext, IdentityWindowAndPackage) {
  const auto& config = context().config;
  EXPECT_EQ(config.product_name, "Tavelo Player");
  EXPECT_EQ(config.identifier, "dev.nuvexa.tavelo");
  EXPECT_EQ(config.version.major, 3u);
  EXPECT_EQ(config.version.minor, 1u);
  EXPECT_EQ(config.version.patch, 1u);
  EXPECT_EQ(config.dev_url.port, 5173);
  EXPECT_TRUE(config.global_page_api);
  EXPECT_FALSE(config.content_security_policy);
  ASSERT_EQ(config.windows.size(), 1u);
  // The pointer is asserted before use, since a missing label would otherwise crash the remaining
  // checks.
  const manifest::WindowConfig* main = config.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Tavelo Player");
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 720);
  EXPECT_EQ(main->min_width, 480);
  EXPECT_EQ(main->min_height, 360);
  // In hexadecimal the colour is 09, 0a, 0f, with full opacity.
  ASSERT_TRUE(main->background_color);
  EXPECT_EQ(main->background_color->red, 9);
  EXPECT_EQ(main->background_color->green, 10);
  EXPECT_EQ(main->background_color->blue, 15);
  EXPECT_EQ(main->background_color->alpha, 255);
  EXPECT_EQ(config.bundle_icons.size(), 5u);
  EXPECT_EQ(context().package.description, "Tavelo Player Desktop");
  EXPECT_EQ(context().package.package_name, "tavelo-player");
  EXPECT_EQ(context().package.version, "3.1.1");
}

TEST(AppContext, KeepsItsOwnCopyOfTheAssets) {
  // The table passed to the generator was a temporary and is gone by now, so the page has to come
  // from the context's own copy. It is returned unpacked: two characters, not the six stored
  // bytes.
  auto page = context().assets.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->begin(), page->end()), "hi");
}

TEST(AppContext, DefaultWindowIconIs32PixelRgba) {
  ASSERT_TRUE(context().default_window_icon);
  EXPECT_EQ(context().default_window_icon->width, 32);
  EXPECT_EQ(context().default_window_icon->height, 32);
  // Four bytes for each pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(context().default_window_icon->pixels.size(), 32u * 32u * 4u);
}

TEST(AppContext, AssetScopeServesEveryLocalFile) {
  // There is no deny rule here, so even the web engine's profile is served, unlike in the file
  // system scope tested further down. A relative path matches nothing.
  const auto& scope = context().config.asset_protocol_scope;
  EXPECT_TRUE(context().config.asset_protocol_enabled);
  EXPECT_EQ(scope.allow().size(), 19u);
  EXPECT_TRUE(scope.deny().empty());
  EXPECT_TRUE(scope.allows("/srv/media/film.mp4"));
  // The data folder is asked of GLib at run time because the environment can move it.
  std::string profile = std::string(g_get_user_data_dir()) + "/dev.nuvexa.tavelo/EBWebView/Default/x";
  EXPECT_TRUE(scope.allows(profile));
  EXPECT_FALSE(scope.allows("relative/film.mp4"));
}

// The 118 keys of the manifest and the folder listings with status (read_dir_with_status for one
// folder, read_dirs_with_status for several).
TEST(AppContext, GrantsThe120PluginKeysToWindowMainLocally) {
  const auto& permissions = context().permissions;
  EXPECT_EQ(permissions.key_count(), 120u);
  // Each key is tried three ways that differ in one factor at a time, so a failure tells whether
  // the key, the window or the context was judged wrongly.
  for (std::string_view key : {"plugin:fs|open", "plugin:fs|seek", "plugin:fs|read", "plugin:resources|close",
                               "plugin:dialog|open", "plugin:fs|read_dir", "plugin:fs|stat", "plugin:fs|read_text_file",
                               "plugin:fs|remove", "plugin:fs|read_dir_with_status", "plugin:fs|read_dirs_with_status",
                               "plugin:opener|open_url", "plugin:window|set_icon",
                               "plugin:app|shell_version"}) {
    EXPECT_TRUE(permissions.allows_command(key, "main", ExecutionContext::local)) << key;
    EXPECT_FALSE(permissions.allows_command(key, "second", ExecutionContext::local)) << key;
    EXPECT_FALSE(permissions.allows_command(key, "main", ExecutionContext::remote)) << key;
  }
  // Near neighbours of granted keys, such as open_path beside open_url, and one name without a
  // plugin prefix. They are asked for the main window in the local context, where a grant would
  // show if there were one.
  for (std::string_view key : {"plugin:fs|fstat", "plugin:fs|ftruncate", "plugin:fs|size", "plugin:fs|watch",
                               "plugin:fs|unwatch", "plugin:log|log", "plugin:opener|open_path", "plugin:shell|execute",
                               "read_file_range_native"}) {
    EXPECT_FALSE(permissions.allows_command(key, "main", ExecutionContext::local)) << key;
  }
}

TEST(AppContext, FileSystemScopeDeniesTheWebEngineProfile) {
  const auto& scope = context().permissions.fs_scope();
  EXPECT_EQ(scope.allow().size(), 34u);
  // The single deny entry has to win over the allow entries: the data folder and library.json in
  // it stay reachable, while the profile below it does not.
  ASSERT_EQ(scope.deny().size(), 1u);
  std::string app_local_data = std::string(g_get_user_data_dir()) + "/dev.nuvexa.tavelo";
  EXPECT_TRUE(scope.allows(app_local_data));
  EXPECT_TRUE(scope.allows(app_local_data + "/library.json"));
  EXPECT_FALSE(scope.allows(app_local_data + "/EBWebView/Default"));
  // This spelling leads to the same folder through "..", so a detour in the path must not get
  // round the deny entry.
  EXPECT_FALSE(scope.allows(app_local_data + "/EBWebView/../EBWebView/Default"));
  EXPECT_TRUE(scope.allows("/srv/media/film.mkv"));
}

TEST(AppContext, OpenerScopeAllowsWebMailAndPhoneLinks) {
  const auto& scope = context().permissions.opener_scope();
  for (std::string_view url : {"https://example.org/a?b=c", "http://example.org", "mailto:someone@example.org", "tel:+62123"}) {
    EXPECT_TRUE(scope.allows(url)) << url;
  }
  // Besides other schemes, this covers an empty string and a bare "https:" with nothing after it.
  for (std::string_view url : {"file:///etc/passwd", "ftp://example.org", "javascript:alert(1)", "", "https:"}) {
    EXPECT_FALSE(scope.allows(url)) << url;
  }
}

TEST(AppContext, BuildAppContextFillsTheSlot) {
  std::optional<manifest::AppContext> slot;
  manifest::build_app_context(tiny_table(), slot);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->config.version_text, "3.1.1");
}

// The compiled-in manifest with one value of the configuration replaced.
manifest::AppContext generate_with(const std::string& pointer, const nlohmann::json& value) {
  // The index operator with a JSON pointer creates what it does not find. A misspelt pointer
  // therefore adds an unused value and leaves the real one as it was, without an error at this
  // point.
  auto texts = manifest::compiled_manifest_texts();
  auto config = nlohmann::json::parse(texts.config);
  config[nlohmann::json::json_pointer(pointer)] = value;
  // The edited text has a name so that it lives until the generator returns, even if the texts
  // only refer to it.
  std::string edited = config.dump();
  texts.config = edited;
  return manifest::generate_app_context(tiny_table(), texts);
}

// Returns the detail of the failure, or an empty string when generation succeeds, so a search in
// the result or a comparison with "" then fails the test. The what() text is the same for each
// failure; the reason is in detail(). Exceptions of another type pass through and fail the test.
std::string failure_of(const std::string& pointer, const nlohmann::json& value) {
  try {
    generate_with(pointer, value);
    return "";
  } catch (const manifest::AppContextError& error) {
    EXPECT_STREQ(error.what(), "called `Result::unwrap()` on an `Err` value");
    return error.detail();
  }
}

TEST(AppContext, VersionThatIsNotSemanticIsFatal) {
  // A semantic version has exactly three numbers, so two and four are both refused. In the valid
  // one, "-" starts the pre-release part and "+" the build part.
  EXPECT_NE(failure_of("/version", "3.1").find("\"3.1\""), std::string::npos);
  EXPECT_NE(failure_of("/version", "3.1.1.0"), "");
  auto context = generate_with("/version", "3.1.1-beta.2+exp.sha.5114f85");
  EXPECT_EQ(context.config.version.pre_release, "beta.2");
  EXPECT_EQ(context.config.version.build, "exp.sha.5114f85");
}

TEST(AppContext, DevelopmentAddressThatIsNotAUrlIsFatal) {
  // The first address contains a space, the second has no host.
  EXPECT_NE(failure_of("/build/devUrl", "localhost:5173 dev").find("development address"), std::string::npos);
  EXPECT_NE(failure_of("/build/devUrl", "http://"), "");
}

TEST(AppContext, EditedScopesThatDoNotResolveAreFatal) {
  // An unknown variable and a colour with too few digits. Both details have to quote the bad
  // value, so that it can be found in the manifest.
  EXPECT_NE(failure_of("/app/security/assetProtocol/scope/allow/0", "$MOVIES/**").find("$MOVIES"), std::string::npos);
  EXPECT_NE(failure_of("/app/windows/0/backgroundColor", "#09").find("#09"), std::string::npos);
}

}  // namespace
