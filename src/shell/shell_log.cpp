/*
 * Sends warnings to GLib's log, copying the view to gain a terminating NUL.
 */
#include "shell/shell_log.h"

#include <string>

#include <glib.h>

namespace shell {

void log_warning(std::string_view message) {
  const std::string text(message);
  g_log("tavelo", G_LOG_LEVEL_WARNING, "%s", text.c_str());
}

}  // namespace shell
