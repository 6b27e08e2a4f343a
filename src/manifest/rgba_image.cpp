/*
 * Decodes a PNG held in memory with libpng's simplified API.
 */
#include "manifest/rgba_image.h"

#include <png.h>

namespace manifest {

std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // Must be set between the two read calls, because the buffer size depends on it: 32 x 32 pixels
  // take 32*32*4 = 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage decoded;
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return decoded;
}

}  // namespace manifest
