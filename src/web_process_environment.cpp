#include "web_process_environment.h"

#include <cstdlib>
#include <string>
#include <vector>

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
  if (const char* existing = std::getenv("GST_PLUGIN_PATH"); existing != nullptr && *existing != '\0') {
    if (!path.empty()) path += ':';
    path += existing;
  }
  return path;
}

}  // namespace

std::string web_extension_folder(const std::filesystem::path& executable) {
  const std::vector<std::string> found = folders_near(executable, "web-extensions");
  return found.empty() ? std::string() : found.front();
}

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
