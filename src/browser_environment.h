#pragma once
// Environment the host prepares for the graphics driver and the web engine before any window exists.
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The fixed argument list for the web engine (587 bytes, 15 flags).
extern const std::string_view kBrowserArguments;
inline constexpr const char* kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The new value of the browser-argument variable given its old value: the old value trimmed of
// Unicode white space, one space and the fixed list; the list alone when the old value is absent
// or not valid UTF-8.
std::string merge_browser_arguments(const std::optional<std::string>& old_value);

// Sets the GPU-selection variables and merges the browser arguments into the process
// environment. The two NVIDIA GL offload variables are set only when `nvidia_driver_present`:
// they make GL pick a vendor library that does not exist elsewhere
// (platform::nvidia_gl_driver_present). A failing setenv is fatal.
void apply_browser_environment(bool nvidia_driver_present);

}  // namespace host
