#pragma once
// The set-up hook: gives window `main` the application icon.
#include <cstdint>
#include <optional>
#include <span>

#include "shell/shell_context.h"

namespace shell {
class ShellApplication;
}

namespace host {

// Decodes an image (format told from the data) into 8-bit RGBA rows; nothing when it does not decode.
std::optional<shell::IconImage> decode_icon_rgba(std::span<const std::uint8_t> image);

// Decodes `png` (format told from the data) and sets it as the icon of the window that holds the
// web view `main`; a PNG that does not decode falls back to the context's default icon, else the
// window keeps its icon. Does nothing when there is no such view, or its window also holds a view
// of another label. Every failure is ignored.
void setup_main_window_icon(shell::ShellApplication& app, std::span<const std::uint8_t> png);

}  // namespace host
