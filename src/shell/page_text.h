#pragma once
// File names and paths on their way to the page. The page receives text as JSON strings, which
// must be valid UTF-8; a POSIX name is any byte string.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// `name` when it is valid UTF-8. Otherwise nullopt, after a logged warning that names `what` and
// the name with its ill-formed bytes shown as U+FFFD: no text form of such a name would open the
// same file again when the page passes it back (a replacement or escape could name another file),
// so it is left out rather than listed under a name that leads elsewhere.
std::optional<std::string> page_text_or_warn(std::string_view name, std::string_view what);

}  // namespace shell
