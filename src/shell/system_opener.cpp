/*
 * Launches the default handler for the URL through GIO; a failure is returned as text, built
 * before the GError that holds the reason is freed.
 */
#include "shell/system_opener.h"

#include <fmt/format.h>
#include <gio/gio.h>

namespace shell {

std::optional<std::string> open_with_system(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string message = fmt::format("failed to open {}: {}", url, error->message);
  g_error_free(error);
  return message;
}

}  // namespace shell
