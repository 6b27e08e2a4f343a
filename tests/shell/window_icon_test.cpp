/*
 * Checks that decode_icon_rgba turns the embedded window icon into raw pixels and gives nothing
 * for input that is no image.
 */
#include "window_icon.h"

#include <gtest/gtest.h>

#include "manifest/app_icons.h"

namespace {

TEST(WindowIcon, EmbeddedPngDecodesToRgbaAndBrokenBytesToNothing) {
  const std::optional<shell::IconImage> icon = host::decode_icon_rgba(manifest::window_icon_png());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 512);
  EXPECT_EQ(icon->height, 512);
  // Four bytes per pixel and no row padding: 1,048,576 bytes in all.
  EXPECT_EQ(icon->rgba.size(), 512u * 512u * 4u);

  // A PNG header followed by bytes that are no image data.
  std::vector<std::uint8_t> broken(manifest::window_icon_png().begin(), manifest::window_icon_png().begin() + 8);
  broken.insert(broken.end(), 200, 0x5A);
  EXPECT_FALSE(host::decode_icon_rgba(broken));
  EXPECT_FALSE(host::decode_icon_rgba({}));
}

}  // namespace
