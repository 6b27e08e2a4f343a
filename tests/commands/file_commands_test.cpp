// The plain file commands: text read, size and deletion.
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "commands/file_deletion.h"
#include "commands/file_size.h"
#include "commands/text_file_read.h"
#include "media_engine/temp_dir.h"
#include "platform/system_error.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps line breaks as given on Windows. The stream is a temporary, so the file is
// closed and complete before the path is returned. The parent folder must exist already, since a
// stream does not create it and a failed open would go unreported here.
std::string write_bytes(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string file = dir.path(name);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// Takes the wording from the platform layer, so the expected messages follow the system's own text
// instead of a copy of it.
std::string system_error_text(int code) { return platform::system_error_text(platform::SystemError{code}); }

TEST(ReadTextFileNative, DecodesLossilyAndKeepsTheByteOrderMark) {
  TempDir dir;
  struct Case {
    std::string bytes, expected;
  };
  // The literals are split because a hex escape takes in every hex digit that follows: "\xFFb"
  // would be one escape, not the byte FF and a "b". The bad byte comes back as U+FFFD, which is EF
  // BF BD in UTF-8.
  const std::vector<Case> cases = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nHalo\n", "\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nHalo\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Each round writes the same name again; opening the stream truncates what the round before
    // left.
    const std::string file = write_bytes(dir, "text.srt", c.bytes);
    EXPECT_EQ(commands::read_text_file_native(file), c.expected);
  }
}

#if !defined(_WIN32)
// POSIX error codes, FIFOs and devices; the Windows forms are in win32_file_commands_test.cpp.
TEST(ReadTextFileNative, ErrorsNameThePathAndTheReason) {
  TempDir dir;
  const std::string missing = dir.path("missing.txt");
  const std::string fifo = dir.path("pipe.srt");
  // Without the FIFO the third case below would report a missing file instead of the refusal.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    int reason;
  };
  // A FIFO without a writer would read as empty text, a device may never end: both are refused
  // before anything reads them.
  for (const Case& c : std::vector<Case>{{missing, ENOENT}, {dir.path(""), EISDIR}, {fifo, ENODEV}, {"/dev/zero", ENODEV}}) {
    EXPECT_EQ(commands::read_text_file_native(c.path).error(), "Gagal membaca file " + c.path + ": " + system_error_text(c.reason));
  }
}

TEST(ReadTextFileNative, RefusesFilesAboveTheBound) {
  TempDir dir;
  const std::string large = dir.path("large.txt");
  std::ofstream(large).close();
  // One byte over the bound is enough to be refused, and the refusal is an error, not a shortened
  // text.
  fs::resize_file(large, commands::TEXT_FILE_MAX_BYTES + 1);  // sparse: no disk space used
  EXPECT_EQ(commands::read_text_file_native(large).error(),
            "Gagal membaca file " + large + ": the file is larger than 64 MiB");
}

#endif  // !_WIN32

TEST(GetFileSizeNative, SizesAndErrors) {
  TempDir dir;
  EXPECT_EQ(commands::get_file_size_native(write_bytes(dir, "empty", "")), 0u);
  EXPECT_EQ(commands::get_file_size_native(write_bytes(dir, "three", "abc")), 3u);
  const std::string missing = dir.path("missing.mkv");
  EXPECT_EQ(commands::get_file_size_native(missing).error(),
            "Gagal membaca metadata " + missing + ": " + system_error_text(2));  // ENOENT, ERROR_FILE_NOT_FOUND
}

// The command's two steps: the path it checks and removes, then the removal.
tl::expected<bool, std::string> delete_through_target(std::string_view path, const commands::DeletionSteps& steps) {
  // Both steps share the rewritten path: what was checked is what gets removed, whatever spelling
  // the caller used. An error here returns before any deletion step runs.
  const auto target = commands::deletion_target(path);
  if (!target) return tl::unexpected(target.error());
  return commands::delete_file_native(*target, steps);
}

// Records the removal attempts and pauses, failing the first `failures` attempts.
struct ScriptedDeletion {
  // With 2, attempts one and two answer EBUSY and the third reaches the disk.
  int failures = 0;
  int attempts = 0;
  std::vector<std::chrono::milliseconds> pauses;
  // Paths passed to before_removal, in call order.
  std::vector<std::string> told;

  // Starts from the system's steps, so the removal is real once the scripted failures are used up,
  // while pauses are only noted and cost no time. The callbacks hold a pointer to this object,
  // which must therefore stay in place for as long as the returned steps are used.
  commands::DeletionSteps steps() {
    commands::DeletionSteps steps = commands::system_deletion_steps();
    // Kept before the member is replaced below; it is the only way left to the real removal.
    auto real_remove = steps.remove;
    steps.remove = [this, real_remove](const std::string& path) -> tl::expected<void, platform::SystemError> {
      // Counted before the outcome is chosen, so failed attempts are included.
      ++attempts;
      if (attempts <= failures) return tl::unexpected(platform::SystemError{EBUSY});
      return real_remove(path);
    };
    steps.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    steps.before_removal = [this](const std::string& path) { told.push_back(path); };
    return steps;
  }
};

// A path that is already gone counts as success: no removal is tried and nobody is told of one.
TEST(DeleteFileNative, MissingPathIsTrueAtOnce) {
  TempDir dir;
  ScriptedDeletion deletion;
  EXPECT_EQ(delete_through_target(dir.path("missing.mkv"), deletion.steps()), true);
  // A missing parent folder is treated like a missing file, not as an error.
  EXPECT_EQ(delete_through_target(dir.path("missing-dir/a.mkv"), deletion.steps()), true);
  EXPECT_EQ(deletion.attempts, 0);
  EXPECT_TRUE(deletion.pauses.empty());
  EXPECT_TRUE(deletion.told.empty());
}

#if !defined(_WIN32)
// POSIX modes and links; the Windows forms are in win32_file_commands_test.cpp.
TEST(DeleteFileNative, RemovesFilesReadOnlyFilesAndDirectoryTrees) {
  TempDir dir;
  const std::string file = write_bytes(dir, "a.mkv", "data");
  // POSIX asks for write permission on the folder, not on the file, so mode 0444 alone does not
  // stop the removal. The tree below is the harder case.
  const std::string read_only = write_bytes(dir, "ro.mkv", "data");
  ::chmod(read_only.c_str(), 0444);
  const std::string tree = dir.path("season");
  fs::create_directories(tree + "/extras");
  write_bytes(dir, "season/e01.mkv", "x");
  write_bytes(dir, "season/extras/e02.mkv", "y");
  ::chmod(tree.c_str(), 0555);  // a read-only folder refuses the removal of its entries

  for (const std::string& path : {file, read_only, tree}) {
    // A fresh recorder for each path, so that told holds exactly one entry.
    ScriptedDeletion deletion;
    EXPECT_EQ(delete_through_target("\\\\?\\" + path, deletion.steps()), true) << path;
    // Looks at the entry itself without following links, so a link left dangling would still count
    // as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    EXPECT_EQ(deletion.told, std::vector<std::string>{path});  // the rewritten path
    // The read-only folder has to be dealt with inside the first attempt, not by waiting and
    // trying again.
    EXPECT_TRUE(deletion.pauses.empty());
  }
}

// Changing a mode through a link changes the target. The target is read-only here so that a
// removal which makes its path writable first would show up in the mode check at the end.
TEST(DeleteFileNative, LinksAreRemovedNotTheirTargets) {
  TempDir dir;
  const std::string target_dir = dir.path("library");
  fs::create_directories(target_dir);
  const std::string target_file = write_bytes(dir, "library/a.mkv", "data");
  ::chmod(target_file.c_str(), 0444);
  fs::create_directory_symlink(target_dir, dir.path("dir-link"));
  fs::create_symlink(target_file, dir.path("file-link"));

  ScriptedDeletion deletion;
  EXPECT_EQ(delete_through_target(dir.path("dir-link"), deletion.steps()), true);
  EXPECT_EQ(delete_through_target(dir.path("file-link"), deletion.steps()), true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path("dir-link"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path("file-link"))));
  EXPECT_TRUE(fs::exists(target_file));
  struct stat st {};
  ASSERT_EQ(::stat(target_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // the target's mode is untouched
}

TEST(DeleteFileNative, PathsThroughALinkRemoveTheLinkAndKeepTheTarget) {
  // Each spelling names the link itself: the link goes, the folder it points to keeps its files.
  for (const std::string spelling : {"link/", "link/.", "link//", "link/x/..", "link/./x/../"}) {
    // A new folder for each spelling, as the round before has removed its link.
    TempDir dir;
    fs::create_directories(dir.path("library/season"));
    const std::string kept = write_bytes(dir, "library/season/e01.mkv", "data");
    fs::create_directory_symlink(dir.path("library"), dir.path("link"));
    ScriptedDeletion deletion;
    // The library has no entry named x, so "link/x/.." can only be reduced as text: "x/.." cancels
    // out and "link" remains. Asking the system to resolve it would fail.
    EXPECT_EQ(delete_through_target(dir.path(spelling), deletion.steps()), true) << spelling;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path("link")))) << spelling;
    EXPECT_TRUE(fs::exists(kept)) << spelling;
    EXPECT_EQ(deletion.told, std::vector<std::string>{dir.path("link")}) << spelling;
  }
}

// Covers links met while a tree is being emptied, where following one would delete files outside
// the tree.
TEST(DeleteFileNative, LinksInsideARemovedFolderAreRemovedAsLinks) {
  TempDir dir;
  fs::create_directories(dir.path("outside/deep"));
  const std::string kept_file = write_bytes(dir, "outside/a.mkv", "data");
  const std::string kept_deep = write_bytes(dir, "outside/deep/b.mkv", "data");
  fs::create_directories(dir.path("season"));
  write_bytes(dir, "season/e01.mkv", "x");
  fs::create_directory_symlink(dir.path("outside"), dir.path("season/folder-link"));
  fs::create_symlink(kept_file, dir.path("season/file-link"));
  fs::create_symlink(dir.path("gone"), dir.path("dangling"));

  ScriptedDeletion deletion;
  EXPECT_EQ(delete_through_target(dir.path("season"), deletion.steps()), true);
  EXPECT_EQ(delete_through_target(dir.path("dangling"), deletion.steps()), true);  // a link to nothing is still removed
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path("season"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path("dangling"))));
  EXPECT_TRUE(fs::exists(kept_file));
  EXPECT_TRUE(fs::exists(kept_deep));
}

TEST(DeleteFileNative, PathsThatNameNoItemAreRefused) {
  ScriptedDeletion deletion;
  for (const std::string path : {"/", "/..", "/tmp/.."}) {
    // "/tmp/.." reduces to the root, which has no name to remove. The error still quotes the
    // spelling that was passed in.
    EXPECT_EQ(delete_through_target(path, deletion.steps()).error(), system_error_text(EINVAL) + ": " + path) << path;
  }
  EXPECT_EQ(deletion.attempts, 0);
}

#endif  // !_WIN32

TEST(DeleteFileNative, RetriesWithPausesAndReportsTheLastError) {
  TempDir dir;
  const std::string file = write_bytes(dir, "busy.mkv", "data");

  ScriptedDeletion recovers;
  // Two failures and one success give three attempts with a pause after each failure.
  recovers.failures = 2;
  EXPECT_EQ(delete_through_target(file, recovers.steps()), true);
  EXPECT_EQ(recovers.attempts, 3);
  EXPECT_EQ(recovers.pauses, (std::vector<std::chrono::milliseconds>{150ms, 150ms}));

  const std::string kept = write_bytes(dir, "locked.mkv", "data");
  ScriptedDeletion keeps_failing;
  // Far more failures than attempts allowed, so the real removal is never reached and the file
  // must survive.
  keeps_failing.failures = 1000;
  const auto answer = delete_through_target(kept, keeps_failing.steps());
  EXPECT_EQ(keeps_failing.attempts, commands::DELETE_MAX_ATTEMPTS);
  // The number of pauses is written out while the number of attempts comes from the constant, so a
  // change to DELETE_MAX_ATTEMPTS needs a change here too.
  EXPECT_EQ(keeps_failing.pauses, std::vector<std::chrono::milliseconds>(9, 150ms));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), system_error_text(EBUSY) + ": " + kept);  // system error first, then the path
  EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
