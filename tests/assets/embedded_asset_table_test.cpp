/*
 * Compares a table of embedded files with the fixture folder it stands for, then builds small
 * tables by hand to test bad data. The fixture tests cover contents, sharing of equal files, exact
 * lookup and script hashes. The last one separates errors found when a table is built from those
 * found only when a file is decoded.
 */
#include "assets/embedded_asset_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace assets {
EmbeddedAssetTable fixture_assets();
}

namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const std::filesystem::path kSite = TAVELO_FIXTURE_SITE;

TEST(EmbeddedAssetTable, EveryFileDecodesToItsBytes) {
  auto table = assets::fixture_assets();
  std::size_t files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(kSite)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Keys are the path below the site folder with a leading slash and forward slashes.
    std::string path = "/" + item.path().lexically_relative(kSite).generic_string();
    auto decoded = table.get(path);
    ASSERT_TRUE(decoded) << path;
    EXPECT_EQ(as_text(*decoded), file_bytes(item.path())) << path;
    EXPECT_EQ(table.decoded_size(path), decoded->size()) << path;
  }
  // The loop proves that each file on disk is in the table; equal counts prove that the table
  // holds nothing more.
  EXPECT_EQ(table.size(), files);
  ASSERT_TRUE(table.get("/.nojekyll"));
  // An empty file is found and has no bytes, which differs from a path that is not found.
  EXPECT_TRUE(table.get("/.nojekyll")->empty());
  EXPECT_EQ(as_text(*table.get("/sub/na me \xc3\xa9.txt")), "caf\xc3\xa9 \xe2\x80\x94 \xe2\x96\xb6\n");
}

TEST(EmbeddedAssetTable, EqualFilesShareOneStream) {
  auto table = assets::fixture_assets();
  // 8 files, two pairs of equal ones.
  EXPECT_EQ(table.size(), 8u);
  // Each pair of equal files saves one stream: 8 - 2 = 6.
  EXPECT_EQ(table.stream_count(), 6u);
  std::map<std::string_view, std::span<const std::uint8_t>> streams;
  for (const auto& item : table.items()) streams[item.path] = item.stream;
  // Compares addresses, not contents: equal files must point at the very same stored bytes.
  EXPECT_EQ(streams["/manifest.json"].data(), streams["/site.webmanifest"].data());
  EXPECT_EQ(streams["/app.js"].data(), streams["/sub/copy-of-app.js"].data());
  EXPECT_NE(streams["/app.js"].data(), streams["/index.html"].data());
}

TEST(EmbeddedAssetTable, LooksUpExactPathsOnly) {
  auto table = assets::fixture_assets();
  // Near misses of real paths: no slash, wrong case, doubled slash, dot segments and folders. The
  // table does not normalise, so callers must pass the exact key.
  for (const char* path : {"index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "//index.html", "/./index.html",
                           "/sub", "/sub/", "", "/", "/download/tavelo-player.exe", "/sub/deeper/../../app.js"}) {
    EXPECT_FALSE(table.get(path)) << '"' << path << '"';
  }
  EXPECT_TRUE(table.get("/index.html"));
  EXPECT_TRUE(table.get("/sub/deeper/chunk.js"));
}

TEST(EmbeddedAssetTable, ScriptHashesAreSortedOneForEachJsFile) {
  auto table = assets::fixture_assets();
  // Computed with openssl: SHA-256 of each file, standard Base64.
  const std::string app = "'sha256-b0wRP1l0lEIqepjFcKQDB8dAOfMM9dfLe8+hte1QwXg='";
  const std::string chunk = "'sha256-tA3t3mCCi/YdH62/w7t+ouBCHpUR0i8bX7RK5boH27M='";
  std::vector<std::string> hashes(table.script_hashes().begin(), table.script_hashes().end());
  // Hashes are counted by file, not by stream, so the copy repeats its hash although both share
  // one stream.
  EXPECT_EQ(hashes, (std::vector<std::string>{app, app, chunk}));  // app.js and its copy
  // The prefix with its quote is 8 characters, a SHA-256 in Base64 is 44 and the closing quote 1.
  for (const auto& hash : hashes) EXPECT_EQ(hash.size(), 53u);
}

TEST(EmbeddedAssetTable, RejectsDataOutsideItsBlobAndStreamsThatDoNotDecode) {
  static const std::array<std::uint8_t, 6> blob{0x8f, 0x00, 0x80, 0x68, 0x69, 0x03};  // "hi"
  static const std::array<assets::EmbeddedAssetEntry, 1> entries{{{"/a", 0}}};
  auto table_with = [&](std::span<const assets::EmbeddedAssetStream> streams) {
    assets::EmbeddedAssetData data;
    data.entries = entries;
    data.streams = streams;
    data.blob = blob;
    return assets::EmbeddedAssetTable(data);
  };
  // Fields are offset, stored length and decoded length: 2 + 5 = 7 runs past the 6-byte blob,
  // which the constructor already refuses.
  const std::array<assets::EmbeddedAssetStream, 1> beyond{{{2, 5, 2}}};
  EXPECT_THROW(table_with(beyond), std::invalid_argument);
  EXPECT_THROW(table_with({}), std::invalid_argument);  // entry names a missing stream

  // These two lie inside the blob, so the table is built and the error comes only from get: first
  // a decoded length of 1 for two bytes, then a stream cut to 4 of its 6 bytes.
  const std::array<assets::EmbeddedAssetStream, 1> wrong_size{{{0, 6, 1}}};
  EXPECT_THROW(table_with(wrong_size).get("/a"), std::runtime_error);
  const std::array<assets::EmbeddedAssetStream, 1> truncated{{{0, 4, 2}}};
  EXPECT_THROW(table_with(truncated).get("/a"), std::runtime_error);
  const std::array<assets::EmbeddedAssetStream, 1> right{{{0, 6, 2}}};
  EXPECT_EQ(as_text(*table_with(right).get("/a")), "hi");
}

}  // namespace
