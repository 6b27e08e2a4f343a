/*
 * Walks the web build folder on disk and requires the embedded table to return the same bytes for
 * each regular file found there. The counts taken on the way check the other direction: the table
 * may hold no extra entry, and it needs one script hash for each .js file.
 */
#include "assets/embedded_page_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The page build embedded into the host decodes to the files of the build folder.
TEST(EmbeddedPageAssets, MatchesThePageBuild) {
  const std::filesystem::path site = TAVELO_WEB_BUILD_DIR;
  auto table = assets::embedded_page_assets();
  std::size_t files = 0, scripts = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(site)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Keys have a leading slash and forward slashes on Windows too, as in "/sub/name.js".
    std::string path = "/" + item.path().lexically_relative(site).generic_string();
    if (path.ends_with(".js")) ++scripts;
    std::ifstream in(item.path(), std::ios::binary);
    std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = table.get(path);
    ASSERT_TRUE(decoded) << path;
    EXPECT_TRUE(*decoded == expected) << path;
  }
  EXPECT_EQ(table.size(), files);
  EXPECT_EQ(table.script_hashes().size(), scripts);
  EXPECT_TRUE(table.get("/index.html"));
  EXPECT_FALSE(table.get("index.html"));
}

}  // namespace
