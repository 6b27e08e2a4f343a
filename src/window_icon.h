#pragma once
// The set-up hook: gives window `main` the application icon.
#include <cstdint>
#include <span>

namespace shell {
class ShellApplication;
}

namespace host {

// Decodes `png` (format told from the data) and sets it as the icon of the window that holds the
// web view `main`; a PNG that does not decode falls back to the context's default icon, else the
// window keeps its icon. Does nothing when there is no such view, or its window also holds a view
// of another label. Every failure is ignored.
void setup_main_window_icon(shell::ShellApplication& app, std::span<const std::uint8_t> png);

}  // namespace host
