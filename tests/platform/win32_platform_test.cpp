// The Win32 platform layer under wine (or Windows): error texts by code, the path key, files with
// non-ASCII names, mappings, the mapped-read guard, hidden child processes, the lock, the
// thread with its own stack and the start-up's environment and executable path.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "../media_engine/temp_dir.h"
#include "platform/executable_path.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/mapped_read_guard.h"
#include "platform/path_key.h"
#include "platform/path_metadata.h"
#include "platform/shared_mutex.h"
#include "platform/system_error.h"
#include "platform/system_memory.h"
#include "platform/text_case.h"
#include "platform/thread_with_stack.h"
#include "platform/win32/hidden_process.h"

namespace {

TEST(Win32SystemError, IsTheSystemMessageWithTheCode) {
  // Wine's texts differ from Windows': the form and the code are what is fixed.
  const std::string text = platform::system_error_text({ERROR_FILE_NOT_FOUND});
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  // Longer than the suffix alone means that some message text was found for the code.
  EXPECT_GT(text.size(), std::string(" (os error 2)").size());
  // Windows ends its message texts with a line break, which would otherwise land in the middle of
  // the result, before the code.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(Win32PathKey, ComparesWindowsPaths) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // Both slashes separate, and repeated ones and an inner "." do not count. The drive letter is
  // compared without case, the rest of the path with it. A path with the long-path prefix stays
  // apart from the plain one, and "C:a" is relative to the current folder of drive C, so it is not
  // "C:\a".
  const std::vector<Case> cases = {
      {"C:\\Media\\a.mkv", "C:/Media/a.mkv", true},
      {"C:\\Media\\a.mkv", "C:\\\\Media\\\\a.mkv", true},
      {"C:\\Media\\.\\a.mkv", "C:\\Media\\a.mkv", true},
      {"c:\\Media\\a.mkv", "C:\\Media\\a.mkv", true},
      {"C:\\media\\a.mkv", "C:\\Media\\a.mkv", false},
      {"\\\\?\\C:\\Media\\a.mkv", "C:\\Media\\a.mkv", false},
      {"\\\\server\\share\\a", "//server/share/a", true},
      {"C:\\Media\\", "C:\\Media", true},
      {"C:a", "C:\\a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::comparable_path_key(c.a) == platform::comparable_path_key(c.b), c.same) << c.a << " vs " << c.b;
}

TEST(Win32File, NonAsciiNamesOpenReadAndMap) {
  TempDir dir;
  const std::string path = dir.path("") + "\\Film \xC3\xA9t\xC3\xA9 \xE6\x98\xA0\xE7\x94\xBB.mkv";  // "Film été 映画.mkv"
  {
    // The same name is spelled in UTF-16 here and in UTF-8 above, so opening by path works only if
    // the UTF-8 bytes are converted correctly.
    const std::wstring wide = std::filesystem::path(dir.path("")).wstring() + L"\\Film \u00e9t\u00e9 \u6620\u753b.mkv";
    // Share mode 0 keeps others from opening the file while this handle is open, so it is closed
    // before the reading part starts.
    const HANDLE out = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    const std::vector<std::uint8_t> bytes = TempDir::pattern(0, 5000);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(out);
  }
  auto file = platform::File::open_read(path);
  ASSERT_TRUE(file) << platform::system_error_text(file.error());
  ASSERT_EQ(file->status()->size, 5000u);
  std::vector<std::byte> buffer(10);
  ASSERT_TRUE(file->seek_from_start(4990));
  ASSERT_EQ(file->read(buffer), 10u);
  EXPECT_EQ(static_cast<std::uint8_t>(buffer[9]), TempDir::pattern_byte(4999));
  EXPECT_EQ(file->read(buffer), 0u);
  // On a synchronous Windows handle ReadFile with an offset also moves the file position, here to
  // 17. Without putting it back, the next read would return 10 bytes instead of 0.
  ASSERT_EQ(file->read_at(7, buffer), 10u);
  EXPECT_EQ(static_cast<std::uint8_t>(buffer[0]), TempDir::pattern_byte(7));
  EXPECT_EQ(file->read(buffer), 0u);  // read_at left the position at the end
  // The offset does not fit the signed 64-bit distance that Windows uses for seeking.
  EXPECT_EQ(file->seek_from_start(UINT64_MAX).error().code, ERROR_INVALID_PARAMETER);

  auto mapping = platform::FileMapping::map_read_only(*file, 5000);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(static_cast<std::uint8_t>(mapping->bytes()[4321]), TempDir::pattern_byte(4321));
  // The file is shared for deletion: it can be removed while it is open and mapped.
  EXPECT_TRUE(::DeleteFileW(std::filesystem::u8path(path).wstring().c_str()));
}

TEST(Win32File, RefusesWhatIsNotAPlainFile) {
  TempDir dir;
  const std::string empty = dir.write_pattern_file("empty", 0);
  auto empty_file = platform::open_regular_file(empty);
  ASSERT_TRUE(empty_file);
  auto empty_map = platform::FileMapping::map_read_only(empty_file->file, 0);
  ASSERT_TRUE(empty_map);  // without a mapping object: Windows cannot map zero bytes
  EXPECT_TRUE(empty_map->bytes().empty());

  // Windows tells a missing file in an existing folder from a missing folder on the way to it, and
  // both codes come through unchanged.
  EXPECT_EQ(platform::open_regular_file(dir.path("missing")).error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::open_regular_file(dir.path("missing\\a")).error().code, ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(platform::open_regular_file(dir.path("")));  // a folder does not open as a file
  // The null device opens like a file, so it has to be told apart by its status, and mapping
  // refuses it.
  auto device = platform::File::open_read("NUL");
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->status()->is_regular);
  EXPECT_EQ(platform::FileMapping::map_read_only(*device, 0).error().code, ERROR_INVALID_FUNCTION);

  // A folder that does not open as a file can still be asked for its metadata.
  const auto folder = platform::read_path_metadata(dir.path(""));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_directory);
}

// Shows whether the guarded body went on past the point where the exception was raised.
struct FaultingRead {
  bool reached_end = false;
};

TEST(Win32MappedReadGuard, AnInPageErrorInsideTheGuardIsAFalseAnswer) {
  FaultingRead read;
  // The exception a vanished mapped page raises, raised here by hand.
  EXPECT_FALSE(platform::run_guarded_mapped_read(
      [](void* context) {
        ::RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 0, nullptr);
        // Flag 0 makes the exception continuable, so a handler that resumed would get here. The
        // guard has to abandon the body instead.
        static_cast<FaultingRead*>(context)->reached_end = true;
      },
      &read));
  EXPECT_FALSE(read.reached_end);
  // The guard is reusable, and a body that does not fault answers true.
  EXPECT_TRUE(platform::run_guarded_mapped_read(
      [](void* context) { static_cast<FaultingRead*>(context)->reached_end = true; }, &read));
  EXPECT_TRUE(read.reached_end);
  // A fault after a normal run is caught too, so a success leaves the guard working.
  EXPECT_FALSE(platform::run_guarded_mapped_read([](void*) { ::RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 0, nullptr); },
                                                 nullptr));
}

TEST(Win32HiddenProcess, QuotesArgumentsAsTheRuntimeParsesThem) {
  struct Case {
    std::string argument, quoted;
  };
  // Quotes are added for spaces, for inner quotes and for the empty argument, which would vanish
  // without them. Backslashes are doubled only in front of a quote: the one that ends "C:\dir with
  // space\" would otherwise escape the closing quote, and two before an inner quote become four
  // plus one that escapes the quote itself.
  const std::vector<Case> cases = {
      {"query", "query"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"HKLM\\SYSTEM\\{4d36e968}", "HKLM\\SYSTEM\\{4d36e968}"},
      {"a \"b\"", "\"a \\\"b\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"back\\\\\"quote", "\"back\\\\\\\\\\\"quote\""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::quote_command_line_argument(c.argument), c.quoted) << c.argument;
}

// Gives the full path in the system folder, so the program search path plays no part in which tool
// is started.
std::string system_program(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::filesystem::path(std::wstring(folder, length) + L"\\" + name).string();
}

TEST(Win32HiddenProcess, CapturesTheStandardOutputOfTheRegistryTool) {
  const auto output = platform::run_hidden_process(
      system_program(L"reg.exe"), {"query", "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion", "/v", "CurrentVersion"});
  ASSERT_TRUE(output);
  EXPECT_NE(output->find("CurrentVersion"), std::string::npos) << *output;
  // REG_SZ is not among the arguments, so finding it shows that the text comes from the registry
  // query.
  EXPECT_NE(output->find("REG_SZ"), std::string::npos) << *output;
  // Standard error is discarded and the exit status is not looked at: a failing query answers
  // whatever reached the standard output.
  EXPECT_TRUE(platform::run_hidden_process(system_program(L"reg.exe"), {"query", "HKLM\\No\\Such\\Key"}));
  // A program that cannot be started does answer an error, unlike one that starts and then fails.
  EXPECT_FALSE(platform::run_hidden_process(system_program(L"no-such-tool.exe"), {}));
}

TEST(Win32SharedMutex, ReadersAndWritersUnderContentionAllFinish) {
  platform::SharedMutex mutex;
  std::uint64_t value = 0;
  std::atomic<std::uint64_t> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20'000; ++i) {
        // Whatever t is, every fourth step writes: 5'000 writes and 15'000 reads for each thread.
        if ((i + t) % 4 == 0) {
          std::unique_lock lock(mutex);
          // value is a plain integer guarded by the mutex alone; if two writers got in together,
          // increments could be lost and the total would miss 40'000.
          ++value;
        } else {
          std::shared_lock lock(mutex);
          // The comparison adds 1 when it holds, so the total of 120'000 is reached only if each
          // reader saw a value within the final count.
          reads += value <= 8u * 5'000u;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(value, 8u * 5'000u);
  EXPECT_EQ(reads.load(), 8u * 15'000u);
  ASSERT_TRUE(mutex.try_lock());
  // A held exclusive lock keeps readers out; below, two shared locks can be held together and keep
  // a writer out. The try calls return at once, so one thread can check all of this without
  // blocking itself.
  EXPECT_FALSE(mutex.try_lock_shared());
  mutex.unlock();
  ASSERT_TRUE(mutex.try_lock_shared());
  EXPECT_TRUE(mutex.try_lock_shared());
  EXPECT_FALSE(mutex.try_lock());
  // One unlock for each of the two shared locks taken above.
  mutex.unlock_shared();
  mutex.unlock_shared();
}

TEST(Win32ThreadWithStack, RunsAJobThatNeedsMoreThanTheDefaultStack) {
  // 6 MiB of locals would overflow the 1 MiB main-thread stack.
  std::size_t touched = 0;
  const auto ran = platform::run_on_thread_with_stack(
      [&] {
        volatile char big[6 << 20];
        // One write in each 4 KiB page makes the stack really grow to its full depth, and volatile
        // keeps the compiler from dropping the writes.
        for (std::size_t i = 0; i < sizeof(big); i += 4096) big[i] = 1;
        touched = sizeof(big);
      },
      8u << 20);
  ASSERT_TRUE(ran);
  // touched is set on the other thread and read here without a lock, so the call must not return
  // before the job has ended.
  EXPECT_EQ(touched, 6u << 20);
}

TEST(Win32System, NamesMemoryExecutableAndCase) {
  ASSERT_TRUE(platform::query_memory_status());
  EXPECT_GT(platform::query_memory_status()->total_bytes, 0u);
  EXPECT_GT(platform::logical_processor_count(), 0u);
  EXPECT_EQ(platform::os_name(), "Windows (x86_64)");
  EXPECT_EQ(platform::os_fallback_name(), "windows");
  const auto executable = platform::executable_path();
  ASSERT_TRUE(executable);
  // Tied to the name of the test program: renaming that target breaks this line.
  EXPECT_TRUE(executable->ends_with("platform_tests.exe")) << *executable;
  EXPECT_EQ(platform::lower_case_text("NVIDIA GeForce RTX 3060"), "nvidia geforce rtx 3060");
  // Case is changed by character and not by byte: C3 89 becomes C3 A9, while the T in between
  // becomes a plain t.
  EXPECT_EQ(platform::lower_case_text("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
}

}  // namespace
