// The plain file commands on Windows (under wine in CI): the native path rule, read-only files and
// trees, a file held open without delete sharing, error codes, and the display-adapter query run
// through the registry tool.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "commands/file_deletion.h"
#include "commands/file_size.h"
#include "commands/gpu_hardware.h"
#include "commands/text_file_read.h"
#include "media_engine/temp_dir.h"
#include "platform/display_adapter_values.h"
#include "platform/system_error.h"

namespace {

namespace fs = std::filesystem;

std::string write_bytes(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string file = dir.path(name);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::string forward_slashes(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

void make_read_only(const std::string& path) {
  ASSERT_TRUE(::SetFileAttributesW(fs::path(path).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
}

// The command as the handler runs it: the target path first, then the removal with real pauses
// replaced by a record of them.
struct Deletion {
  int attempts = 0;
  std::vector<std::chrono::milliseconds> pauses;

  tl::expected<bool, std::string> run(const std::string& path) {
    const auto target = commands::deletion_target(path);
    if (!target) return tl::unexpected(target.error());
    commands::DeletionSteps steps = commands::system_deletion_steps();
    auto remove = steps.remove;
    steps.remove = [this, remove](const std::string& p) {
      ++attempts;
      return remove(p);
    };
    steps.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    return commands::delete_file_native(*target, steps);
  }
};

TEST(Win32FileCommands, ReadAndSizeThroughForwardSlashesAndErrorCodes) {
  TempDir dir;
  const std::string file = write_bytes(dir, "a.srt", "a\xFF" "b");
  EXPECT_EQ(commands::read_text_file_native(forward_slashes(file)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(commands::get_file_size_native(forward_slashes(file)), 3u);
  const std::string missing = "\\\\?\\" + dir.path("missing.txt");
  EXPECT_EQ(commands::read_text_file_native(missing).error(),
            "Gagal membaca file " + missing + ": " + platform::system_error_text({ERROR_FILE_NOT_FOUND}));
  EXPECT_TRUE(commands::read_text_file_native(dir.path("")).error().starts_with("Gagal membaca file " + dir.path("")));
}

TEST(Win32DeleteFileNative, ClearsTheReadOnlyMarkAndRemovesTrees) {
  TempDir dir;
  const std::string file = write_bytes(dir, "ro.mkv", "data");
  make_read_only(file);
  fs::create_directories(dir.path("season\\extras"));
  const std::string inner = write_bytes(dir, "season\\extras\\e02.mkv", "y");
  make_read_only(inner);  // a read-only file inside the tree does not stop its removal
  for (const std::string& path : {file, dir.path("season")}) {
    Deletion deletion;
    EXPECT_EQ(deletion.run(forward_slashes(path)), true) << path;
    EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(deletion.attempts, 1);
    EXPECT_TRUE(deletion.pauses.empty());
  }
  Deletion missing;
  EXPECT_EQ(missing.run(dir.path("missing.mkv")), true);
  EXPECT_EQ(missing.attempts, 0);
}

TEST(Win32DeleteFileNative, AFileHeldOpenWithoutDeleteSharingGetsTenAttemptsAndNinePauses) {
  TempDir dir;
  const std::string file = write_bytes(dir, "busy.mkv", "data");
  const HANDLE held = ::CreateFileW(fs::path(file).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Deletion deletion;
  const auto answer = deletion.run(file);
  ::CloseHandle(held);
  ASSERT_FALSE(answer);
  EXPECT_EQ(deletion.attempts, commands::DELETE_MAX_ATTEMPTS);
  EXPECT_EQ(deletion.pauses, std::vector<std::chrono::milliseconds>(9, commands::DELETE_RETRY_DELAY_MS));
  // The system error of the last attempt (a sharing violation), then ": " and the path.
  EXPECT_EQ(answer.error(), platform::system_error_text({ERROR_SHARING_VIOLATION}) + ": " + file);
  EXPECT_TRUE(fs::exists(file));
}

TEST(Win32GpuHardware, TheRegistryToolAnswersAndItsOutputIsParsed) {
  // Whatever the display-adapter class holds here, the tool runs hidden and answers; the record
  // is built from its output.
  const auto names = platform::query_display_adapter_values("DriverDesc");
  ASSERT_TRUE(names);
  const commands::GpuHardwareInfo info = commands::query_gpu_hardware(platform::query_display_adapter_values);
  EXPECT_EQ(info.all_gpus, commands::registry_string_values(*names, "DriverDesc"));
  EXPECT_FALSE(info.renderer.empty());
}

}  // namespace
