#pragma once
// The application's icons as PNG files linked into the executable (from app/icons/).
#include <cstdint>
#include <span>

namespace manifest {

// The window icon: 512 x 512 RGBA PNG.
std::span<const std::uint8_t> window_icon_png();

// The application icon at the desktop's large-icon size, 32 x 32 (the default window icon).
std::span<const std::uint8_t> application_icon_32_png();

}  // namespace manifest
