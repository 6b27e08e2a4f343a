#pragma once
// A decoded image as 8-bit RGBA rows, top to bottom.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace manifest {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, no row padding
};

// Decodes PNG bytes; nothing when they are not a readable PNG.
std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace manifest
