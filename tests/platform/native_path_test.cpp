#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../media_engine/temp_dir.h"
#include "platform/native_path.h"

namespace {

using platform::normalize_native_path;
using platform::normalize_windows_native_path;

TEST(NormalizeNativePath, StripsLongPathPrefixesWhenTheFileExists) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mkv", 10);
  EXPECT_EQ(normalize_native_path(file), file);
  EXPECT_EQ(normalize_native_path("\\\\?\\" + file), file);
  EXPECT_EQ(normalize_native_path("\\\\?\\\\\\?\\" + file), file);
}

TEST(NormalizeNativePath, KeepsThePathAsSentWhenTheRewriteDoesNotExist) {
  TempDir dir;
  const std::string missing = "\\\\?\\" + dir.path("missing.txt");
  EXPECT_EQ(normalize_native_path(missing), missing);
  EXPECT_EQ(normalize_native_path(""), "");
}

TEST(NormalizeNativePath, LeavesSlashesAndBackslashesAlone) {
  TempDir dir;
  // On POSIX a backslash is part of a file name, so "a\b" is one file, not a folder "a".
  const std::string odd = dir.write_pattern_file("a\\b.mkv", 1);
  EXPECT_EQ(normalize_native_path(odd), odd);
  EXPECT_EQ(normalize_native_path(dir.path("sub") + "//x"), dir.path("sub") + "//x");
}

TEST(NormalizeWindowsNativePath, FollowsTheWindowsRule) {
  const std::set<std::string> existing = {"C:\\Media\\a.mkv"};
  auto exists = [&](const std::string& p) { return existing.count(p) == 1; };
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"C:/Media/a.mkv", "C:\\Media\\a.mkv"},
      {"C:\\Media\\a.mkv", "C:\\Media\\a.mkv"},
      {"\\\\?\\C:\\Media\\a.mkv", "C:\\Media\\a.mkv"},
      {"\\\\?\\\\\\?\\C:\\Media\\a.mkv", "C:\\Media\\a.mkv"},
      {"\\\\?\\C:/Media/a.mkv", "C:\\Media\\a.mkv"},
      {"\\\\?\\C:\\x\\missing.txt", "\\\\?\\C:\\x\\missing.txt"},
      {"C:/x/missing.txt", "C:/x/missing.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_windows_native_path(c.in, exists), c.out) << c.in;
}

}  // namespace
