#pragma once
// Environment the web engine's child processes read when they start; set before any exists.
#include <filesystem>
#include <string>

namespace host {

// GST_PLUGIN_PATH gains the folder of our GStreamer elements (beside the executable),
// WEBKIT_GST_ALLOWED_URI_PROTOCOLS lets WebKit's media pipeline read `asset` URLs,
// JSC_useSharedArrayBuffer=1 gives the page shared memory, and machines without a GPU get
// WEBKIT_DISABLE_COMPOSITING_MODE=1 (for these two a value already set wins). Without
// `automation` the remote inspector variables are removed, so a normal start never exposes the
// page to outside scripting.
void prepare_web_process_environment(const std::filesystem::path& executable, bool automation);

// The folder of our web-process extension (`web-extensions/` beside the executable or one level
// above it), "" when neither exists.
std::string web_extension_folder(const std::filesystem::path& executable);

}  // namespace host
