/*
 * Checks the lookup from file extension to MIME type, including paths that have no known extension
 * and so fall back to application/octet-stream.
 */
#include "assets/mime_type.h"

#include <gtest/gtest.h>

namespace {

TEST(MimeType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Case does not matter (.SVG, .MKV), and only the last component counts: the dot in
  // "/dir.d/file" gives no extension.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/_app/immutable/chunks/Cd-1nHiJ.js", "text/javascript; charset=utf-8"},
      {"/vendor/vexi-player/vexi.wasm", "application/wasm"},
      {"/site.webmanifest", "application/manifest+json"},
      {"/assets/logo/favicon.SVG", "image/svg+xml"},
      {"/vendor/subtitles-octopus/default.woff2", "font/woff2"},
      {"/home/ayu/Film.MKV", "video/x-matroska"},
      {"C:\\Videos\\a.mp4", "video/mp4"},
      {"/_headers", "application/octet-stream"},
      {"/.nojekyll", "application/octet-stream"},
      {"/CNAME", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(assets::mime_type_for_path(c.path), c.type) << c.path;
}

}  // namespace
