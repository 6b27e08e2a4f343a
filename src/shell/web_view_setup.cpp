/*
 * Builds the WebKit context that the windows share and the views inside it. The context comes
 * first, because its storage folders, scheme flags and automation permission apply to the views
 * created in it. Each view then gets fresh settings, the autoplay policy and a content manager
 * carrying the global script, handed over at construction. Loading is left to the caller, which
 * passes the result of window_start_url once its signal handlers are connected.
 */
#include "shell/web_view_setup.h"

#include <fmt/format.h>

#include "shell/asset_scheme.h"
#include "shell/gpu_presence.h"
#include "shell/ipc_scheme.h"
#include "shell/ipc_sender.h"
#include "shell/page_scheme.h"

namespace shell {

namespace {

// Searches the list by identifier. One that this WebKit does not know is passed over silently, so
// a misspelt name has no effect and gives no message.
void set_feature(WebKitSettings* settings, WebKitFeatureList* features, const char* identifier, gboolean enabled) {
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
      return;
    }
  }
}

WebKitSettings* create_settings(const std::string& version) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      settings, machine_has_gpu() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_media(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_enable_media_capabilities(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_media_playback_allows_inline(settings, TRUE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  WebKitFeatureList* features = webkit_settings_get_all_features();
  // The page keeps fonts and subtitles in the origin-private file system.
  for (const char* opfs : {"StorageAPI", "StorageAPIEstimate", "FileSystem", "FileSystemWritableStream", "AccessHandle"}) {
    set_feature(settings, features, opfs, TRUE);
  }
  // Playback and the page's timers keep running while the window is hidden or occluded.
  for (const char* throttling : {"HiddenPageDOMTimerThrottling", "HiddenPageCSSAnimationSuspension",
                                 "PageVisibilityBasedProcessSuppression", "DOMTimersThrottling"}) {
    set_feature(settings, features, throttling, FALSE);
  }
  webkit_feature_list_unref(features);

  // The engine's own agent text is copied before the setter replaces it. The mark brings its own
  // leading space, so version 1.2.0 adds " TaveloPlayer/1.2.0".
  const std::string agent = std::string(webkit_settings_get_user_agent(settings)) + user_agent_mark(version);
  webkit_settings_set_user_agent(settings, agent.c_str());
  return settings;
}

}  // namespace

WebKitWebContext* create_web_context(bool automation, const std::string& data_directory) {
  WebKitWebContext* context = webkit_web_context_get_default();
  if (!data_directory.empty()) {
    // Site data and caches go into the profile folder that the file-system scope denies, so
    // page commands can never read or delete the engine's own files.
    std::string cache_directory = data_directory + "/Cache";
    // WebKit takes the data manager at construction, so a separate context is created instead of
    // changing the default one.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_directory.c_str(), "base-cache-directory", cache_directory.c_str(), nullptr);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
  }
  // Large memory and disk caches for media-heavy pages.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kPageScheme, kIpcScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // A WebDriver session also needs a view made with is-controlled-by-automation, so
  // create_web_view must get the same flag.
  webkit_web_context_set_automation_allowed(context, automation);
  return context;
}

// Doubled braces are fmt's escape for literal ones. The version lands unescaped between single
// quotes, so it must be plain text such as 1.2.0. Freezing guards the object's members; writable
// and configurable guard the window property itself.
std::string shell_global_script(const std::string& version) {
  return fmt::format(
      "Object.defineProperty(window, '__TAVELO_SHELL__', {{ value: Object.freeze({{ name: 'tavelo-shell', "
      "version: '{}', ipc: 'ipc://localhost/', asset: 'asset://localhost/' }}), writable: false, "
      "configurable: false, enumerable: false }});",
      version);
}

std::string user_agent_mark(const std::string& version) { return " TaveloPlayer/" + version; }

std::string window_start_url(const WindowConfig& config) {
  std::string_view url = config.url;
  if (url.find("://") != std::string_view::npos) return std::string(url);
  while (url.starts_with('/')) url.remove_prefix(1);
  // The start page is the origin's root, which serves index.html: the page's router then sees "/".
  if (url == "index.html") url = "";
  return fmt::format("{}/{}", kAppOrigin, url);
}

WebKitWebView* create_web_view(WebKitWebContext* context, const WindowConfig& config, const std::string& version,
                               bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = shell_global_script(version);
  // Only our own pages get the global object; a foreign page in the view does not.
  const char* allow_list[] = {"tavelo://localhost/*", nullptr};
  // Injected at document start, so the object exists before the page's own scripts run; frames
  // inside the page do not get it.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitSettings* settings = create_settings(version);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, "website-policies", policies,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  g_object_unref(content);
  if (config.background) {
    // Maps 0-255 to 0-1: 51 / 255.0 is 0.2, where an integer division would give 0.
    const GdkRGBA colour{config.background->red / 255.0, config.background->green / 255.0,
                         config.background->blue / 255.0, config.background->alpha / 255.0};
    webkit_web_view_set_background_color(view, &colour);
  }
  // The view's reference is still floating; the container it is added to takes it over.
  return view;
}

}  // namespace shell
