/*
 * Checks that page_asset_path appends index.html to an empty path or one that ends in a slash, and
 * leaves a file's path unchanged.
 */
#include "shell/page_scheme.h"

#include <gtest/gtest.h>

namespace {

TEST(PageScheme, TheBareOriginAndFolderPathsServeIndexHtml) {
  struct Case {
    const char* request;
    const char* asset;
  };
  for (const Case& c : {Case{"", "/index.html"}, Case{"/", "/index.html"}, Case{"/sub/", "/sub/index.html"},
                        Case{"/_app/version.json", "/_app/version.json"}}) {
    EXPECT_EQ(shell::page_asset_path(c.request), c.asset) << c.request;
  }
}

}  // namespace
