#include "web_process_environment.h"

#include <cstdlib>
#include <string>

#include "shell/gpu_presence.h"

namespace host {

namespace {

std::string plugin_path(const std::filesystem::path& executable) {
  std::string path;
  const std::filesystem::path folder = executable.parent_path();
  for (const std::filesystem::path& candidate : {folder / "gst-plugins", folder.parent_path() / "gst-plugins"}) {
    std::error_code error;
    if (!std::filesystem::is_directory(candidate, error)) continue;
    if (!path.empty()) path += ':';
    path += candidate.string();
  }
  if (const char* existing = std::getenv("GST_PLUGIN_PATH"); existing != nullptr && *existing != '\0') {
    if (!path.empty()) path += ':';
    path += existing;
  }
  return path;
}

}  // namespace

void prepare_web_process_environment(const std::filesystem::path& executable, bool automation) {
  if (const std::string path = plugin_path(executable); !path.empty()) ::setenv("GST_PLUGIN_PATH", path.c_str(), 1);
  ::setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", "asset", 1);
  if (!shell::machine_has_gpu()) ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!automation) {
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
}

}  // namespace host
