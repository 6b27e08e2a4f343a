#pragma once
// Case mapping of UTF-8 text by the system's Unicode tables (ICU on POSIX, the invariant locale's
// mapping on Windows), independent of the process locale: a Turkish locale must not turn the I of
// NVIDIA into a dotless i.
#include <string>
#include <string_view>

namespace platform {

std::string lower_case_text(std::string_view utf8);

}  // namespace platform
