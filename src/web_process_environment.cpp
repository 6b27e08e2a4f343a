#include "web_process_environment.h"

#include <string>
#include <vector>

#include "platform/environment.h"
#include "shell/gpu_presence.h"

namespace host {

namespace {

// The folders named `name` beside the executable and one level above it that exist.
std::vector<std::string> folders_near(const std::filesystem::path& executable, const char* name) {
  std::vector<std::string> found;
  const std::filesystem::path folder = executable.parent_path();
  for (const std::filesystem::path& candidate : {folder / name, folder.parent_path() / name}) {
    std::error_code error;
    if (std::filesystem::is_directory(candidate, error)) found.push_back(candidate.string());
  }
  return found;
}

std::string plugin_path(const std::filesystem::path& executable) {
  std::string path;
  for (const std::string& folder : folders_near(executable, "gst-plugins")) {
    if (!path.empty()) path += ':';
    path += folder;
  }
  if (const auto existing = platform::read_environment_variable("GST_PLUGIN_PATH"); existing && !existing->empty()) {
    if (!path.empty()) path += ':';
    path += *existing;
  }
  return path;
}

}  // namespace

std::string web_extension_folder(const std::filesystem::path& executable) {
  const std::vector<std::string> found = folders_near(executable, "web-extensions");
  return found.empty() ? std::string() : found.front();
}

void prepare_web_process_environment(const std::filesystem::path& executable, bool automation) {
  // A variable that cannot be set leaves the web process on its defaults; nothing here is fatal.
  if (const std::string path = plugin_path(executable); !path.empty()) (void)platform::set_environment_variable("GST_PLUGIN_PATH", path);
  (void)platform::set_environment_variable("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", "asset");
  // Shared memory for the page's threaded engine: WebKitGTK leaves SharedArrayBuffer off, and
  // cross-origin isolation headers do not isolate a custom-scheme page. The view shows only our
  // own page (shell::install_navigation_policy), so no foreign page gets it. A value already set wins.
  if (!platform::read_environment_variable("JSC_useSharedArrayBuffer")) {
    (void)platform::set_environment_variable("JSC_useSharedArrayBuffer", "1");
  }
  if (!shell::machine_has_gpu() && !platform::read_environment_variable("WEBKIT_DISABLE_COMPOSITING_MODE")) {
    (void)platform::set_environment_variable("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  }
  if (!automation) {
    (void)platform::remove_environment_variable("WEBKIT_INSPECTOR_SERVER");
    (void)platform::remove_environment_variable("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
}

}  // namespace host
