/*
 * Maps the scope variable names to this user's folders, taken from GLib, with the application's
 * own folders formed by appending its identifier.
 */
#include "manifest/path_variables.h"

#include <glib.h>

namespace manifest {
namespace {

std::optional<std::string> user_dir(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  // An empty folder must not get through as a value: PathPattern::compile would then turn
  // "$VIDEO/x" into the root path "/x".
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

std::string app_dir(const char* base, std::string_view identifier) {
  return std::string(base) + "/" + std::string(identifier);
}

}  // namespace

PathVariables user_path_variables(std::string_view identifier) {
  PathVariables variables;
  variables["HOME"] = std::string(g_get_home_dir());
  variables["DOWNLOAD"] = user_dir(G_USER_DIRECTORY_DOWNLOAD);
  variables["DOCUMENT"] = user_dir(G_USER_DIRECTORY_DOCUMENTS);
  variables["DESKTOP"] = user_dir(G_USER_DIRECTORY_DESKTOP);
  variables["VIDEO"] = user_dir(G_USER_DIRECTORY_VIDEOS);
  variables["AUDIO"] = user_dir(G_USER_DIRECTORY_MUSIC);
  variables["APPCONFIG"] = app_dir(g_get_user_config_dir(), identifier);
  variables["APPDATA"] = app_dir(g_get_user_data_dir(), identifier);
  // Linux has no separate roaming and local data folders.
  variables["APPLOCALDATA"] = app_dir(g_get_user_data_dir(), identifier);
  variables["APPCACHE"] = app_dir(g_get_user_cache_dir(), identifier);
  // With the state folder "/home/u/.local/state" and the identifier "app" this is
  // "/home/u/.local/state/app/logs".
  variables["APPLOG"] = app_dir(g_get_user_state_dir(), identifier) + "/logs";
  return variables;
}

}  // namespace manifest
