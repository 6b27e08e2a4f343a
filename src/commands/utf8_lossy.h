#pragma once
// Bytes to UTF-8 text, with every ill-formed sequence replaced by U+FFFD.
#include <string>
#include <string_view>

namespace commands {

// Decodes as the web platform's UTF-8 decoder does: each maximal prefix of a well-formed
// sequence that cannot be completed becomes one U+FFFD, and the byte that broke it is decoded
// afresh. Well-formed input comes back unchanged (a byte-order mark included).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace commands
