/*
 * Passes a name through unchanged when the whole of it is valid UTF-8, else logs a readable lossy
 * form and returns nothing.
 */
#include "shell/page_text.h"

#include <glib.h>
#include <fmt/format.h>

#include "commands/utf8_lossy.h"
#include "shell/shell_log.h"

namespace shell {

std::optional<std::string> page_text_or_warn(std::string_view name, std::string_view what) {
  if (g_utf8_validate_len(name.data(), name.size(), nullptr)) return std::string(name);
  log_warning(fmt::format("{} left out: \"{}\" is not valid UTF-8", what, commands::decode_utf8_lossy(name)));
  return std::nullopt;
}

}  // namespace shell
