/*
 * Drives the file-system plugin and the resource table's close command against a real temporary
 * tree and checks the status and body of each answer. The fixture builds the tree and installs a
 * scope callback that admits all of it except the denied folder; a test that needs other rules
 * replaces the callback in policy_ before it calls. Requests go through call(), whose responder
 * stores the answer so that it can be examined once invoke has returned. Both plugins share one
 * ResourceTable, so a rid from open can be closed through the other plugin. In these tests 403
 * stands for a scope refusal and 400 for a bad argument or a failed operation.
 */
#include "shell/plugins/fs_plugin.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::BridgeAnswer;

class FsPluginTest : public testing::Test {
 protected:
  // The process id in the name keeps test processes that run side by side apart, and the first
  // remove_all clears what an earlier process with the same id may have left. media/link points
  // into denied, which gives the tests a path whose text lies in the permitted part while its
  // target does not.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("fs_plugin_test_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "media" / "sub");
    fs::create_directories(root_ / "denied");
    write(root_ / "media" / "a.txt", "hello world");
    write(root_ / "denied" / "secret.txt", "secret");
    fs::create_symlink(root_ / "denied", root_ / "media" / "link");
    // Compares text prefixes only, so it cannot see through links or dots itself. The tests that
    // expect 403 for such spellings depend on the plugin resolving the path before it asks.
    policy_.fs_path_allowed = [this](const fs::path& path) {
      const std::string text = path.string();
      return text.starts_with(root_.string()) && !text.starts_with((root_ / "denied").string());
    };
  }
  void TearDown() override { fs::remove_all(root_); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the next plugin call looks at it.
  static void write(const fs::path& path, const std::string& content) { std::ofstream(path) << content; }

  // Starts from status 0, which no test expects, so a command that is accepted but never answered
  // shows up as a wrong status. The responder writes to a local variable by reference, so this
  // helper fits only commands that answer before invoke returns.
  BridgeAnswer call(shell::Plugin& plugin, std::string_view command, const json& args) {
    BridgeAnswer got{0, {}, {}};
    shell::Responder respond = [&](BridgeAnswer answer) { got = std::move(answer); };
    EXPECT_TRUE(plugin.invoke(command, args, policy_, respond)) << command;
    return got;
  }
  // Throws if the body is not JSON, as with the plain text of a failed open, so check the status
  // first where an error is possible.
  static json body_json(const BridgeAnswer& answer) { return json::parse(answer.body.begin(), answer.body.end()); }
  static std::string body_text(const BridgeAnswer& answer) { return {answer.body.begin(), answer.body.end()}; }

  fs::path root_;
  shell::ShellPolicy policy_;
  // Must stay above the two plugins: members are initialised in the order of declaration, and both
  // take this pointer.
  std::shared_ptr<shell::ResourceTable> resources_ = std::make_shared<shell::ResourceTable>();
  shell::FsPlugin fs_{resources_};
  shell::ResourcesPlugin res_{resources_};
};

TEST_F(FsPluginTest, ReadDirAndStat) {
  BridgeAnswer listing = call(fs_, "read_dir", {{"path", (root_ / "media").string()}});
  ASSERT_EQ(listing.status, 200) << body_text(listing);
  // The comparison also fixes the order, by name. The link counts as neither file nor folder
  // because the listing describes the link itself, not what it leads to.
  EXPECT_EQ(body_json(listing),
            json::parse(R"([{"name":"a.txt","isDirectory":false,"isFile":true,"isSymlink":false},
                            {"name":"link","isDirectory":false,"isFile":false,"isSymlink":true},
                            {"name":"sub","isDirectory":true,"isFile":false,"isSymlink":false}])"));

  BridgeAnswer status = call(fs_, "stat", {{"path", (root_ / "media" / "a.txt").string()}});
  ASSERT_EQ(status.status, 200);
  const json info = body_json(status);
  // "hello world" has 11 characters.
  EXPECT_EQ(info["size"], 11);
  EXPECT_EQ(info["isFile"], true);
  EXPECT_TRUE(info["mtime"].is_number());

  // A missing item inside the permitted folder is a failed stat (400), not a scope refusal (403).
  EXPECT_EQ(call(fs_, "stat", {{"path", (root_ / "media" / "none").string()}}).status, 400);
}

// One call per folder answers what read_dir and a stat of every entry answer together: sizes and
// times of what links lead to, null where stat fails or the scope refuses the entry.
TEST_F(FsPluginTest, ReadDirWithStatusMatchesReadDirAndStatOfEveryEntry) {
  // No link could have this size itself: a link's own size is the length of its target's path. A
  // status taken from the link instead of the file would therefore show.
  write(root_ / "media" / "b.mkv", std::string(5000, 'x'));
  fs::create_symlink(root_ / "media" / "b.mkv", root_ / "media" / "to-b");
  fs::create_symlink(root_ / "media" / "none", root_ / "media" / "dangling");
  const fs::path folder = root_ / "media";
  BridgeAnswer combined = call(fs_, "read_dir_with_status", {{"path", folder.string()}});
  ASSERT_EQ(combined.status, 200) << body_text(combined);

  json expected = body_json(call(fs_, "read_dir", {{"path", folder.string()}}));
  for (json& entry : expected) {
    const BridgeAnswer status = call(fs_, "stat", {{"path", (folder / entry["name"].get<std::string>()).string()}});
    // value() throws on anything but an object, so a refused or failed stat becomes an empty
    // object, from which all four keys fall back to null.
    const json info = status.status == 200 ? body_json(status) : json::object();
    for (const char* key : {"size", "mtime", "atime", "birthtime"}) entry[key] = info.value(key, json(nullptr));
  }
  EXPECT_EQ(body_json(combined), expected);
  // The fixed indices below follow from the order by name: a.txt 0, b.mkv 1, dangling 2, link 3,
  // sub 4, to-b 5. A new item in the folder shifts them.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(expected[1]["name"], "b.mkv");
  EXPECT_EQ(expected[1]["size"], 5000);
  EXPECT_EQ(expected[2]["size"], nullptr) << "a dangling link has no status";
  EXPECT_EQ(expected[3]["size"], nullptr) << "a link into the denied folder is refused";
  EXPECT_EQ(expected[5]["size"], 5000) << "a link to a file answers the file's size";

  EXPECT_EQ(call(fs_, "read_dir_with_status", {{"path", (root_ / "denied").string()}}).status, 403);
  EXPECT_EQ(call(fs_, "read_dir_with_status", {{"path", (folder / "a.txt").string()}}).status, 400);
}

// Several folders in one call: each answers what its own read_dir_with_status answers, in the
// order asked, and a folder that cannot be listed (refused, a file, relative, not text) answers its
// own error while the others are listed.
TEST_F(FsPluginTest, ReadDirsWithStatusAnswersEachFolderAsItsOwnCall) {
  const fs::path media = root_ / "media";
  write(media / "sub" / "c.mkv", "ccc");
  // Valid folders stand first and last with the four bad entries between them, so an answer that
  // is dropped or moved by an error would put the last one out of place.
  const json paths = {media.string(), (root_ / "denied").string(), (media / "a.txt").string(), "relative", 7,
                      (media / "sub").string()};
  BridgeAnswer batch = call(fs_, "read_dirs_with_status", {{"paths", paths}});
  ASSERT_EQ(batch.status, 200) << body_text(batch);
  const json answers = body_json(batch);
  // Has to be an ASSERT: operator[] on a const json does not check the index, so the lines below
  // must not run with a shorter array.
  ASSERT_EQ(answers.size(), paths.size());
  // Listing a folder sets its access time, so the folders' own calls are compared without it.
  const auto without_atime = [](json entries) {
    for (json& entry : entries) entry.erase("atime");
    return entries;
  };
  const auto alone = [&](const fs::path& folder) {
    return without_atime(body_json(call(fs_, "read_dir_with_status", {{"path", folder.string()}})));
  };
  EXPECT_EQ(without_atime(answers[0]["entries"]), alone(media));
  EXPECT_EQ(without_atime(answers[5]["entries"]), alone(media / "sub"));
  for (std::size_t at : {1u, 2u, 3u, 4u}) EXPECT_FALSE(answers[at].contains("entries")) << at;
  EXPECT_EQ(answers[1]["status"], 403);
  EXPECT_EQ(answers[1]["error"], body_text(call(fs_, "read_dir_with_status", {{"path", (root_ / "denied").string()}})));
  EXPECT_EQ(answers[2]["status"], 400);
  EXPECT_EQ(answers[2]["error"], body_text(call(fs_, "read_dir_with_status", {{"path", (media / "a.txt").string()}})));
  EXPECT_EQ(answers[3]["status"], 400);
  EXPECT_EQ(answers[4]["status"], 400);

  // json(count, value) builds an array of count copies, here one more than the limit.
  const json too_many(shell::kFsMaxFoldersPerListing + 1, media.string());
  // A missing key, a value that is no array, an empty array and too many folders each refuse the
  // whole call, unlike a bad folder inside a valid list.
  for (const json& args : {json::object(), json{{"paths", media.string()}}, json{{"paths", json::array()}},
                           json{{"paths", too_many}}}) {
    EXPECT_EQ(call(fs_, "read_dirs_with_status", args).status, 400) << args.dump().substr(0, 80);
  }
  // Exactly the limit is still accepted, and a repeated folder is answered as often as it is asked
  // for.
  const json most(shell::kFsMaxFoldersPerListing, media.string());
  EXPECT_EQ(body_json(call(fs_, "read_dirs_with_status", {{"paths", most}})).size(), most.size());
}

TEST_F(FsPluginTest, OpenSeekReadClose) {
  BridgeAnswer opened = call(fs_, "open", {{"path", (root_ / "media" / "a.txt").string()}, {"options", {{"read", true}}}});
  ASSERT_EQ(opened.status, 200) << body_text(opened);
  const json rid = body_json(opened);

  // Whence 0 counts from the start and 2 from the end. In the 11 bytes of "hello world", offset 6
  // is the "w", and reading 3 bytes gives "wor"; -2 from the end is 11 - 2 = 9, where only "ld" is
  // left of the 100 bytes asked for.
  EXPECT_EQ(body_json(call(fs_, "seek", {{"rid", rid}, {"offset", 6}, {"whence", 0}})), 6);
  EXPECT_EQ(body_text(call(fs_, "read", {{"rid", rid}, {"len", 3}})), "wor");
  EXPECT_EQ(body_json(call(fs_, "seek", {{"rid", rid}, {"offset", -2}, {"whence", 2}})), 9);
  EXPECT_EQ(body_text(call(fs_, "read", {{"rid", rid}, {"len", 100}})), "ld");
  // The end of the file is a success with an empty body, which is how a reader tells it from an
  // error.
  BridgeAnswer at_end = call(fs_, "read", {{"rid", rid}, {"len", 100}});
  EXPECT_EQ(at_end.status, 200);
  EXPECT_TRUE(at_end.body.empty());

  // Refused in turn: a position before the start, an unknown whence, a negative length and one
  // byte over the read limit.
  EXPECT_EQ(call(fs_, "seek", {{"rid", rid}, {"offset", -1}, {"whence", 0}}).status, 400);
  EXPECT_EQ(call(fs_, "seek", {{"rid", rid}, {"offset", 0}, {"whence", 3}}).status, 400);
  EXPECT_EQ(call(fs_, "read", {{"rid", rid}, {"len", -1}}).status, 400);
  EXPECT_EQ(call(fs_, "read", {{"rid", rid}, {"len", shell::kFsMaxReadBytes + 1}}).status, 400);

  // The first close takes the rid out of the shared table, so a second close and a later read both
  // find nothing.
  EXPECT_EQ(call(res_, "close", {{"rid", rid}}).status, 200);
  EXPECT_EQ(call(res_, "close", {{"rid", rid}}).status, 400);
  EXPECT_EQ(call(fs_, "read", {{"rid", rid}, {"len", 1}}).status, 400);
  // The same file opened for reading above, so this 400 comes from the options alone.
  EXPECT_EQ(call(fs_, "open", {{"path", (root_ / "media" / "a.txt").string()}, {"options", {{"write", true}}}}).status,
            400);
}

TEST_F(FsPluginTest, ScopeRefusesDeniedPathsAlsoThroughDotsAndLinks) {
  // As text, the last three begin with media and would pass the callback; only the resolved paths
  // lie in denied. The last one leads to a folder, which cannot be read as text, so 403 instead of
  // 400 also shows that the scope is judged before the read.
  for (const fs::path& path : {root_ / "denied" / "secret.txt", root_ / "media" / ".." / "denied" / "secret.txt",
                               root_ / "media" / "link" / "secret.txt", root_ / "media" / "link"}) {
    EXPECT_EQ(call(fs_, "read_text_file", {{"path", path.string()}}).status, 403) << path;
  }
  // The callback would refuse a relative path too, so 400 shows that the form of the argument is
  // checked before the scope.
  EXPECT_EQ(call(fs_, "read_dir", {{"path", "relative/path"}}).status, 400);
  EXPECT_EQ(call(fs_, "stat", {{"path", 5}}).status, 400);
  EXPECT_EQ(call(fs_, "stat", json::object()).status, 400);
  EXPECT_EQ(body_text(call(fs_, "read_text_file", {{"path", (root_ / "media" / "a.txt").string()}})), "hello world");
}

TEST_F(FsPluginTest, RemoveFileFolderAndLinkItself) {
  EXPECT_EQ(call(fs_, "remove", {{"path", (root_ / "media" / "link").string()}}).status, 403)
      << "the link leads into the denied folder";
  // Takes effect at once because call() passes policy_ along with every command. With the scope
  // out of the way, the rest shows what removal itself does.
  policy_.fs_path_allowed = [](const fs::path&) { return true; };
  EXPECT_EQ(call(fs_, "remove", {{"path", (root_ / "media" / "link").string()}}).status, 200);
  EXPECT_TRUE(fs::exists(root_ / "denied" / "secret.txt")) << "removing a link keeps its target";

  // media still holds a.txt and sub, so removing it needs the recursive option.
  EXPECT_EQ(call(fs_, "remove", {{"path", (root_ / "media").string()}}).status, 400) << "not empty";
  EXPECT_EQ(call(fs_, "remove", {{"path", (root_ / "media").string()}, {"options", {{"recursive", true}}}}).status, 200);
  EXPECT_FALSE(fs::exists(root_ / "media"));
  EXPECT_EQ(call(fs_, "remove", {{"path", (root_ / "media").string()}}).status, 400) << "already gone";
}

TEST_F(FsPluginTest, ReadDirLeavesOutNamesThatAreNotUtf8AndListsTheRest) {
  // Byte e9 starts a longer sequence in UTF-8 and a space cannot continue it; ff and fe never
  // occur in UTF-8; c3 a9 is a valid "é". JSON text has to be UTF-8, and nlohmann's dump throws on
  // other bytes by default, so one such name could cost the whole listing. In these literals a hex
  // escape swallows all hex digits that follow, so the next character must not be one.
  write(root_ / "media" / "caf\xe9 (latin-1).mkv", "x");
  fs::create_directories(root_ / "media" / "\xff\xfe");
  write(root_ / "media" / "caf\xc3\xa9.mkv", "x");
  BridgeAnswer listing = call(fs_, "read_dir", {{"path", (root_ / "media").string()}});
  ASSERT_EQ(listing.status, 200) << body_text(listing);
  std::vector<std::string> names;
  for (const json& entry : body_json(listing)) names.push_back(entry["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "caf\xc3\xa9.mkv", "link", "sub"}));
}

TEST_F(FsPluginTest, FifosDevicesAndFoldersAreRefusedWithoutBlocking) {
  const fs::path fifo = root_ / "media" / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would never return
  struct Case {
    std::string command;
    fs::path path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"read_text_file", fifo, "No such device (os error 19)"},
      {"open", fifo, "No such device (os error 19)"},
      {"read_text_file", root_ / "media" / "sub", "Is a directory (os error 21)"},
      {"open", root_ / "media" / "sub", "Is a directory (os error 21)"},
      {"read_text_file", "/dev/zero", "No such device (os error 19)"},
  };
  // /dev/zero lies outside the tree, and the fixture's callback would refuse it with 403 before
  // the kind of file matters.
  policy_.fs_path_allowed = [](const fs::path&) { return true; };
  for (const Case& c : cases) {
    // On a thread of its own, so that a call that blocks fails the test instead of hanging it.
    auto answer = std::make_shared<std::promise<BridgeAnswer>>();
    std::thread([this, c, answer] {
      answer->set_value(call(fs_, c.command, {{"path", c.path.string()}, {"options", {{"read", true}}}}));
    }).detach();
    // The thread may already have answered by now; the promise's shared state keeps the value
    // until it is fetched.
    std::future<BridgeAnswer> future = answer->get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.command << " blocked on " << c.path;
    const BridgeAnswer got = future.get();
    EXPECT_EQ(got.status, 400) << c.command << " " << c.path;
    EXPECT_EQ(body_text(got), "failed to open " + c.path.string() + ": " + c.reason);
  }
}

TEST_F(FsPluginTest, RecursiveRemovalThroughALinkSpellingRemovesOnlyTheLink) {
  policy_.fs_path_allowed = [](const fs::path&) { return true; };
  std::vector<std::string> told;
  // The variable hides the namespace alias of the same name, yet fs::exists below still finds the
  // namespace, because a name before :: is looked up among namespaces and types only. The second
  // argument collects the paths that the plugin reports as removed.
  shell::FsPlugin fs(resources_, [&told](const std::string& path) { told.push_back(path); });
  // For the system, the first two spellings mean the folder behind the link, so a recursive
  // removal that took them literally would empty denied. The third goes through a folder x that
  // does not exist; it leads to the link only when the path is shortened as text.
  for (const std::string spelling : {"link/", "link/.", "link/x/.."}) {
    // Puts back the link that the previous pass removed. symlink_status asks about the link
    // itself, where exists() on the plain path would follow it.
    if (!fs::exists(fs::symlink_status(root_ / "media" / "link"))) fs::create_symlink(root_ / "denied", root_ / "media" / "link");
    const std::string path = (root_ / "media").string() + "/" + spelling;
    EXPECT_EQ(call(fs, "remove", {{"path", path}, {"options", {{"recursive", true}}}}).status, 200) << spelling;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "media" / "link"))) << spelling;
    EXPECT_TRUE(fs::exists(root_ / "denied" / "secret.txt")) << spelling;
  }
  // Each of the three spellings is reported as the same plain path of the link.
  EXPECT_EQ(told, std::vector<std::string>(3, (root_ / "media" / "link").string()));
  EXPECT_EQ(call(fs, "remove", {{"path", "/"}}).status, 400);  // the root is never removed
  EXPECT_EQ(call(fs, "stat", {{"path", "/tmp/.."}}).status, 200);  // but it can be looked at
}

TEST_F(FsPluginTest, RemovingAFolderThatHoldsADeniedItemIsRefused) {
  policy_.fs_path_allowed = [](const fs::path&) { return true; };
  // True in both directions: for a folder above denied, and for denied itself or anything below
  // it. root_ is a prefix of denied and is refused; media/sub matches neither way and can be
  // removed. The first callback allows everything, so the 403 can only come from this one.
  policy_.fs_path_holds_denied = [this](const fs::path& path) {
    return (root_ / "denied").string().starts_with(path.string()) || path.string().starts_with((root_ / "denied").string());
  };
  for (const fs::path& path : {root_, root_ / "denied"}) {
    EXPECT_EQ(call(fs_, "remove", {{"path", path.string()}, {"options", {{"recursive", true}}}}).status, 403) << path;
  }
  EXPECT_TRUE(fs::exists(root_ / "denied" / "secret.txt"));
  EXPECT_EQ(call(fs_, "remove", {{"path", (root_ / "media" / "sub").string()}}).status, 200);
}

TEST_F(FsPluginTest, APathWhoseLinksCannotBeResolvedIsRefused) {
  // A link to itself never resolves. The callback allows everything, so the 403 comes from the
  // failed resolution: a path whose real place is unknown counts as refused, not as merely
  // missing.
  fs::create_symlink(root_ / "media" / "loop", root_ / "media" / "loop");
  policy_.fs_path_allowed = [](const fs::path&) { return true; };
  for (const fs::path& path : {root_ / "media" / "loop" / "a.txt", root_ / "media" / "loop"}) {
    EXPECT_EQ(call(fs_, "read_text_file", {{"path", path.string()}}).status, 403) << path;
  }
}

TEST_F(FsPluginTest, UnknownCommandIsNotHandled) {
  // An unhandled command returns false and must leave the responder unused. FAIL() returns from
  // its function, which works here because the lambda returns void.
  shell::Responder respond = [](BridgeAnswer) { FAIL() << "no answer expected"; };
  EXPECT_FALSE(fs_.invoke("fstat", json::object(), policy_, respond));
}

}  // namespace
