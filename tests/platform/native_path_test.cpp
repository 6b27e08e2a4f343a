/*
 * Checks when normalize_native_path rewrites a path and when it hands back what it was given. The
 * answer depends on what is on disk, so the tests work on real files in a fresh folder and compare
 * existing files with missing ones. The rule for slashes differs by platform, and one of two tests
 * is compiled for it.
 */
#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../media_engine/temp_dir.h"
#include "platform/native_path.h"

namespace {

using platform::normalize_native_path;

TEST(NormalizeNativePath, StripsLongPathPrefixesWhenTheFileExists) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mkv", 10);
  EXPECT_EQ(normalize_native_path(file), file);
  EXPECT_EQ(normalize_native_path("\\\\?\\" + file), file);
  // A prefix that was added twice is stripped completely, not just once.
  EXPECT_EQ(normalize_native_path("\\\\?\\\\\\?\\" + file), file);
}

TEST(NormalizeNativePath, KeepsThePathAsSentWhenTheRewriteDoesNotExist) {
  TempDir dir;
  const std::string missing = "\\\\?\\" + dir.path("missing.txt");
  // Without the prefix the path still names no file, so the prefix stays.
  EXPECT_EQ(normalize_native_path(missing), missing);
  EXPECT_EQ(normalize_native_path(""), "");
}

#if !defined(_WIN32)
TEST(NormalizeNativePath, LeavesSlashesAndBackslashesAlone) {
  TempDir dir;
  // On POSIX a backslash is part of a file name, so "a\b" is one file, not a folder "a".
  const std::string odd = dir.write_pattern_file("a\\b.mkv", 1);
  EXPECT_EQ(normalize_native_path(odd), odd);
  // The doubled slash is not tidied up either.
  EXPECT_EQ(normalize_native_path(dir.path("sub") + "//x"), dir.path("sub") + "//x");
}
#else
// The Windows rule on real files: "/" becomes "\" when the rewritten path exists.
TEST(NormalizeNativePath, FollowsTheWindowsRule) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mkv", 10);  // C:\...\Temp\tavelo-test-N\a.mkv
  std::string forward = file;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  const std::string missing = "\\\\?\\" + dir.path("missing.txt");
  std::string missing_forward = dir.path("missing.txt");
  std::replace(missing_forward.begin(), missing_forward.end(), '\\', '/');
  struct Case {
    std::string in, out;
  };
  // Prefix and slashes can be rewritten together, as in the prefixed forward form. A missing file
  // keeps its forward slashes, because the rewritten path does not exist.
  const std::vector<Case> cases = {
      {forward, file},
      {file, file},
      {"\\\\?\\" + file, file},
      {"\\\\?\\\\\\?\\" + file, file},
      {"\\\\?\\" + forward, file},
      {missing, missing},
      {missing_forward, missing_forward},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_native_path(c.in), c.out) << c.in;
}
#endif

}  // namespace
