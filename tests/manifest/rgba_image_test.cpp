/*
 * Decodes the window icon linked into the program and checks its size and the alpha of two pixels,
 * then checks that half a PNG, foreign bytes and empty input give no image at all.
 */
#include "manifest/app_icons.h"
#include "manifest/rgba_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RgbaImage, DecodesTheLinkedIcons) {
  auto window_icon = manifest::decode_png_rgba(manifest::window_icon_png());
  ASSERT_TRUE(window_icon);
  EXPECT_EQ(window_icon->width, 512);
  EXPECT_EQ(window_icon->height, 512);
  ASSERT_EQ(window_icon->pixels.size(), 512u * 512u * 4u);
  EXPECT_EQ(window_icon->pixels[3], 0);  // the rounded corner is transparent
  // Pixels lie row by row, four bytes each: row 256, column 256 starts at byte (256 * 512 + 256) *
  // 4 = 525312, and alpha is its fourth byte.
  std::size_t centre = (256 * 512 + 256) * 4;
  EXPECT_EQ(window_icon->pixels[centre + 3], 255);
}

TEST(RgbaImage, BytesThatAreNoPngDecodeToNothing) {
  auto png = manifest::window_icon_png();
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  std::vector<std::uint8_t> garbage(1000, 0x42);
  EXPECT_FALSE(manifest::decode_png_rgba(truncated));
  EXPECT_FALSE(manifest::decode_png_rgba(garbage));
  EXPECT_FALSE(manifest::decode_png_rgba({}));
}

}  // namespace
