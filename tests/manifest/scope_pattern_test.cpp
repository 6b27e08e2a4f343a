/*
 * Exercises path patterns, URL globs and the scope that combines patterns into allow and deny
 * lists. A pattern is compiled against a table of variables and then compared with a path that has
 * been split into components, so separators and stray dots do not matter. A scope refuses unless
 * some allow pattern matches and no deny pattern does. The later tests build real folders and
 * symbolic links in the temporary directory, because a scope judges the resolved form of a path as
 * well as the form it was given.
 */
#include "manifest/scope_pattern.h"
#include "manifest/path_scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

using manifest::PathPattern;
using manifest::PathScope;
using manifest::PathVariables;

// A variable can be in three states here: with a value, which is substituted; present but nullopt,
// where the pattern compiles and matches nothing; and absent from the table, where compiling
// throws.
const PathVariables kVariables{
    {"HOME", "/home/ayu"},
    {"VIDEO", "/home/ayu/Video"},
    {"APPLOCALDATA", "/home/ayu/.local/share/dev.nuvexa.tavelo"},
    {"AUDIO", std::nullopt},  // no music folder configured
    {"ODD", "/home/a*b"},     // glob characters in a folder name are literal
};

// Goes through compile and split_path_components, so a table row tests the treatment of both the
// pattern text and the path text.
bool matches(const char* pattern, const char* path) {
  return PathPattern::compile(pattern, kVariables).matches(manifest::split_path_components(path));
}

TEST(PathPattern, MatchesByTable) {
  struct Case {
    const char* pattern;
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"**", "/", true},
      {"**", "/any/where/film.mp4", true},
      {"$HOME/**", "/home/ayu/film.mp4", true},
      {"$HOME/**", "/home/ayu/a/b/c.mkv", true},
      {"$HOME/**", "/home/ayu", false},  // the folder itself is not below it
      {"$HOME/**", "/home/ayuX/film.mp4", false},
      {"$HOME/**", "/home/film.mp4", false},
      {"$VIDEO/*.mp4", "/home/ayu/Video/a.mp4", true},
      {"$VIDEO/*.mp4", "/home/ayu/Video/sub/a.mp4", false},  // "*" stays inside one component
      {"$VIDEO/**/*.srt", "/home/ayu/Video/a.srt", true},      // inner "**" may be empty
      {"$VIDEO/**/*.srt", "/home/ayu/Video/x/y/a.srt", true},
      {"$VIDEO/**/*.srt", "/home/ayu/Video/x/a.mkv", false},
      {"$APPLOCALDATA/EBWebView/**", "/home/ayu/.local/share/dev.nuvexa.tavelo/EBWebView/Default/Cache", true},
      {"$APPLOCALDATA", "/home/ayu/.local/share/dev.nuvexa.tavelo", true},
      {"$APPLOCALDATA", "/home/ayu/.local/share/dev.nuvexa.tavelo/x", false},
      {"$AUDIO/**", "/home/ayu/Music/a.mp3", false},
      {"$ODD/**", "/home/a*b/x", true},
      {"$ODD/**", "/home/aXb/x", false},
      {"C:/**", "C:\\Users\\ayu\\film.mp4", true},  // either separator on either side
      {"C:\\**", "C:/Users/ayu/film.mp4", true},
      {"C:\\**", "D:\\film.mp4", false},
      {"C:/**", "/C:/film.mp4", false},
      {"/srv//media/./*", "/srv/media/a", true},
  };
  // The failing pair is printed because the rows share this one line and would otherwise look
  // alike in the output.
  for (const auto& c : cases) EXPECT_EQ(matches(c.pattern, c.path), c.expected) << c.pattern << " vs " << c.path;
}

// Each "**" may take any number of components: tried naively, twenty of them against a deep
// path that fails at its end take longer than any test (a fuzzing finding). Known failures are
// remembered, so the answer comes at once.
TEST(PathPattern, ManyAnyDepthComponentsAgainstADeepPathAnswerAtOnce) {
  std::string pattern;
  for (int i = 0; i < 20; ++i) pattern += "**/";
  std::string path;
  for (int i = 0; i < 40; ++i) path += "/d";
  // Twenty any-depth components followed by a literal "x", against forty "d" components that end
  // in "y": no split of the forty can succeed, so a plain search would try them all.
  const auto compiled = PathPattern::compile(pattern + "x", kVariables);
  const auto components = manifest::split_path_components(path + "/y");
  EXPECT_FALSE(compiled.matches(components));
  // The path itself does not match, but something below it can: adding "/x" to it gives a match.
  EXPECT_TRUE(compiled.matches_below(components));
  EXPECT_TRUE(compiled.matches(manifest::split_path_components(path + "/x")));
}

TEST(PathPattern, UnknownVariableIsAnError) {
  EXPECT_THROW(PathPattern::compile("$NOPE/**", kVariables), std::invalid_argument);
  // The variable name is read up to the separator, so "$HOMEX" is not HOME followed by an "X".
  EXPECT_THROW(PathPattern::compile("$HOMEX/**", kVariables), std::invalid_argument);
}

TEST(UrlGlob, StarCrossesSlashes) {
  EXPECT_TRUE(manifest::url_glob_matches("https://*", "https://a.b/c/d?e#f"));
  // A star may stand for nothing at all.
  EXPECT_TRUE(manifest::url_glob_matches("mailto:*", "mailto:"));
  // The first star takes "X" and the second "YbZ": a later "b" in the text must not spoil the
  // match.
  EXPECT_TRUE(manifest::url_glob_matches("a*b*c", "aXbYbZc"));
  EXPECT_FALSE(manifest::url_glob_matches("https://*", "http://a"));
  // Without a star the whole text must be equal; a shared beginning is not enough.
  EXPECT_FALSE(manifest::url_glob_matches("main", "main2"));
  EXPECT_FALSE(manifest::url_glob_matches("a*b*c", "aXbYbZ"));
}

// Builds a scope from pattern texts. Allow and deny patterns are compiled with the same variables,
// kVariables unless a test passes its own table for folders it has created.
PathScope scope(std::initializer_list<const char*> allow, std::initializer_list<const char*> deny,
                const PathVariables& variables = kVariables) {
  std::vector<PathPattern> allowed, denied;
  for (const char* p : allow) allowed.push_back(PathPattern::compile(p, variables));
  for (const char* p : deny) denied.push_back(PathPattern::compile(p, variables));
  return PathScope(std::move(allowed), std::move(denied));
}

TEST(PathScope, DenyWinsOverEveryAllow) {
  auto fs = scope({"**", "$APPLOCALDATA/**", "$HOME/**"}, {"$APPLOCALDATA/EBWebView/**"});
  EXPECT_TRUE(fs.allows("/home/ayu/.local/share/dev.nuvexa.tavelo/library.json"));
  EXPECT_FALSE(fs.allows("/home/ayu/.local/share/dev.nuvexa.tavelo/EBWebView/Default"));
  // Empty and "." components vanish before matching, so they cannot hide the denied folder.
  EXPECT_FALSE(fs.allows("/home/ayu/.local/share/dev.nuvexa.tavelo//EBWebView/./Default"));
  // "x/.." cancels out, which leads back into the denied folder although the text of the path does
  // not start with it.
  EXPECT_FALSE(fs.allows("/home/ayu/.local/share/dev.nuvexa.tavelo/x/../EBWebView/Default"));
  // A relative path is refused even though "**" is among the allow patterns.
  EXPECT_FALSE(fs.allows("relative/path"));
  // With no allow pattern nothing is allowed; the empty deny list does not change that.
  EXPECT_FALSE(scope({}, {}).allows("/srv/a"));
}

TEST(PathScope, SymbolicLinkCannotLeadIntoADeniedFolder) {
  namespace fs = std::filesystem;
  // The process id keeps parallel test runs apart, and the removal below clears what an aborted
  // run with the same id may have left.
  fs::path root = fs::temp_directory_path() / ("tavelo-scope-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data/EBWebView");
  std::ofstream(root / "data/EBWebView/Cookies") << "secret";
  fs::create_directory_symlink(root / "data/EBWebView", root / "link");
  PathVariables variables{{"APPLOCALDATA", (root / "data").string()}};
  auto fs_scope = scope({"**"}, {"$APPLOCALDATA/EBWebView/**"}, variables);
  EXPECT_FALSE(fs_scope.allows(root / "link/Cookies"));
  // The last component does not exist, so it cannot be resolved itself; the link in front of it
  // still has to be followed for the denial to be found.
  EXPECT_FALSE(fs_scope.allows(root / "link/not-yet-created"));
  EXPECT_TRUE(fs_scope.allows(root / "link"));
  fs::remove_all(root);
}

// A temporary tree for the link cases; removed at the end.
struct LinkTree {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tavelo-scope-links-" + std::to_string(::getpid()));
  // Makes the data folder reachable by two names, under real/share and through share-link, plus a
  // link that points to itself.
  LinkTree() {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "real/share/dev.nuvexa.tavelo/EBWebView/Default");
    std::filesystem::create_directories(root / "real/share/dev.nuvexa.tavelo/library");
    std::filesystem::create_directory_symlink(root / "real/share", root / "share-link");
    std::filesystem::create_symlink(root / "loop", root / "loop");  // resolving it fails (ELOOP)
  }
  ~LinkTree() { std::filesystem::remove_all(root); }
};

// The deny pattern is written with the link's name, so it has to cover the resolved folder too.
// Comparing only the text of the pattern would leave the real name allowed by "**".
TEST(PathScope, ADataFolderReachedThroughALinkIsDeniedInItsResolvedFormToo) {
  LinkTree tree;
  // The variable names the folder through the link; the request names its real place.
  const PathVariables variables{{"APPLOCALDATA", (tree.root / "share-link/dev.nuvexa.tavelo").string()}};
  auto fs_scope = scope({"**"}, {"$APPLOCALDATA/EBWebView/**"}, variables);
  const auto real = tree.root / "real/share/dev.nuvexa.tavelo";
  EXPECT_FALSE(fs_scope.allows(real / "EBWebView/Default/Cookies"));
  EXPECT_FALSE(fs_scope.allows(tree.root / "share-link/dev.nuvexa.tavelo/EBWebView/Default"));
  EXPECT_TRUE(fs_scope.denies(real / "EBWebView/Default"));
  // A neighbour of the denied folder stays allowed, so the resolved pattern has not grown to cover
  // the whole data folder.
  EXPECT_TRUE(fs_scope.allows(real / "library/a.mkv"));
}

// denies_within asks whether a path is denied or has something denied below it, which matters for
// operations on whole trees. An ancestor such as "/" therefore counts, and so does a link that
// leads to an ancestor, while "EBWebViewer" only shares leading letters with the denied name.
TEST(PathScope, AFolderThatHoldsADeniedItemIsDeniedWithin) {
  LinkTree tree;
  const auto data = tree.root / "real/share/dev.nuvexa.tavelo";
  const PathVariables variables{{"APPLOCALDATA", data.string()}};
  auto fs_scope = scope({"**"}, {"$APPLOCALDATA/EBWebView/**"}, variables);
  struct Case {
    std::filesystem::path path;
    bool within;
  };
  for (const Case& c : {Case{data, true}, Case{data / "EBWebView", true}, Case{data / "EBWebView/Default", true},
                        Case{tree.root / "share-link", true}, Case{"/", true}, Case{data / "library", false},
                        Case{data / "EBWebViewer", false}}) {
    EXPECT_EQ(fs_scope.denies_within(c.path), c.within) << c.path;
  }
  EXPECT_FALSE(fs_scope.denies(data)) << "the folder itself is allowed: only a removal of it is refused";
}

TEST(PathScope, APathWhoseLinksCannotBeResolvedIsRefused) {
  LinkTree tree;
  // This scope uses kVariables, whose data folder lies outside the tree. The deny pattern
  // therefore cannot be what refuses the loop; the failed resolution is.
  auto fs_scope = scope({"**"}, {"$APPLOCALDATA/EBWebView/**"});
  EXPECT_FALSE(fs_scope.allows(tree.root / "loop/x"));
  // An unresolvable path counts as denied as well as not allowed, so a caller asking either
  // question gets a refusal.
  EXPECT_TRUE(fs_scope.denies(tree.root / "loop/x"));
  // The same scope allows an ordinary folder of the tree, so the tree as a whole is not refused.
  EXPECT_TRUE(fs_scope.allows(tree.root / "real/share"));
}

}  // namespace
