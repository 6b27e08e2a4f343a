// The native command handler as the bridge calls it: names, arguments, state and answers.
#include "commands/native_command.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "commands/file_range_read.h"
#include "commands/path_deny_rule.h"
#include "media_engine/mmap_cache.h"
#include "media_engine/seek_pipeline.h"
#include "manifest/path_scope.h"
#include "manifest/scope_pattern.h"
#include "media_engine/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using commands::CommandAnswer;
using commands::CommandError;
using commands::RawBytes;
using nlohmann::json;
using nlohmann::ordered_json;

// The host's state with engine objects whose workers run at once on the calling thread.
struct HostState {
  // The cache comes first because the pipeline is built on it. Both objects are also kept as
  // members, so a test can inspect the very cache that the handler uses.
  HostState() {
    media_engine::CacheSeams seams;
    // Background work of the cache is finished by the time a call returns, so tests can check the
    // results without waiting.
    seams.launch_thread = [](std::function<void()> job) {
      job();
      return true;
    };
    cache = std::make_shared<media_engine::MmapCacheManager>(seams);
    // Seek workers are only collected: a test can count them, or run one by hand at a chosen
    // moment. The callback points to this object, so a HostState must not be copied or moved.
    pipeline = std::make_shared<media_engine::SeekPipelineManager>(cache, [this](std::function<void()> job) {
      seek_jobs.push_back(std::move(job));
      return true;
    });
    // The handler finds the engine objects through the state; an object that is not managed there
    // is reported as unavailable.
    state.manage(cache);
    state.manage(pipeline);
  }

  // No value means the name is not one of the native commands; a command that fails still gives an
  // answer, holding a CommandError. Malformed JSON in the arguments throws out of the test.
  std::optional<CommandAnswer> call(std::string_view name, const std::string& args = "{}") const {
    return commands::handle_native_command(name, json::parse(args), state);
  }

  AppState state;
  std::shared_ptr<media_engine::MmapCacheManager> cache;
  std::shared_ptr<media_engine::SeekPipelineManager> pipeline;
  std::vector<std::function<void()>> seek_jobs;  // started seek workers, not run
};

// The bracketed texts stand for the other outcomes, so a failed comparison shows what came back
// instead of throwing.
std::string error_text(const std::optional<CommandAnswer>& answer) {
  if (!answer) return "<not handled>";
  const auto* error = std::get_if<CommandError>(&*answer);
  return error ? error->message : "<no error>";
}

// Errors are marked as such, so an error message cannot pass for a JSON answer. The ordered type
// keeps the keys as the command inserted them, which makes whole-text comparisons possible.
std::string json_text(const std::optional<CommandAnswer>& answer) {
  if (!answer) return "<not handled>";
  if (const auto* error = std::get_if<CommandError>(&*answer)) return "<error: " + error->message + ">";
  const auto* value = std::get_if<ordered_json>(&*answer);
  return value ? value->dump() : "<raw bytes>";
}

std::vector<std::uint8_t> raw_bytes(const std::optional<CommandAnswer>& answer) {
  EXPECT_TRUE(answer && std::holds_alternative<RawBytes>(*answer)) << error_text(answer);
  // EXPECT only records the failure and goes on, so the same condition is tested again before the
  // answer is opened.
  if (!answer || !std::holds_alternative<RawBytes>(*answer)) return {};
  return std::get<RawBytes>(*answer).bytes;
}

std::string args_with_path(const std::string& path, const std::string& rest = "") {
  // Building the path through the JSON library escapes backslashes and quotes in it, which Windows
  // paths and the long-path prefix need.
  json args = {{"path", path}};
  std::string text = args.dump();
  // Puts the extra members before the closing brace: {"path":"a"} with "offset": 1 becomes
  // {"path":"a","offset": 1}.
  if (!rest.empty()) text.insert(text.size() - 1, "," + rest);
  return text;
}

// Called without arguments, the commands that need some answer with an error. That still counts as
// handled; only an unknown name gives no answer.
TEST(NativeCommandDispatch, OnlyTheNineNamesAreHandled) {
  HostState host;
  for (const char* name : {"delete_file_native", "get_file_size_native", "read_text_file_native", "dispatch_instant_seek",
                           "prefetch_media_region", "read_file_range_native", "get_native_gpu_hardware",
                           "clear_media_engine_cache", "get_system_performance_telemetry"}) {
    EXPECT_TRUE(host.call(name).has_value()) << name;
  }
  // Near misses of the real names: a character short, a character more, other case, the last
  // letter changed, a trailing space. Names are compared whole and exactly.
  for (const char* name : {"delete_file_nativ", "get_system_performance_telemetryx", "Delete_file_native",
                           "DELETE_FILE_NATIVE", "read_file_range_nativ_", "plugin:fs|read_dir", "", "delete_file_native "}) {
    EXPECT_FALSE(host.call(name).has_value()) << name;
  }
}

TEST(NativeCommandArguments, ErrorsNameTheKeyAndTheBodyDoesNotRun) {
  HostState host;
  struct Case {
    const char* command;
    std::string args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"read_file_range_native", R"({"path": "a", "offset": 1.5, "length": 4})",
       "invalid argument `offset` for command `read_file_range_native`: invalid type: floating point `1.5`"},
      {"read_file_range_native", R"({"path": "a", "offset": -1, "length": 4})", "invalid argument `offset`"},
      {"read_file_range_native", R"({"path": "a", "offset": 0})", "invalid argument `length` for command `read_file_range_native`: missing required key `length`"},
      // Arguments are taken in order: the first bad one is reported.
      {"read_file_range_native", R"({"offset": 1.5})", "invalid argument `path`"},
      {"prefetch_media_region", R"({"path": "a", "offset": 0, "length": 1, "epoch": "3"})", "invalid argument `epoch`"},
      {"get_file_size_native", R"({"path": 7})", "invalid argument `path` for command `get_file_size_native`"},
      {"delete_file_native", "{}", "invalid argument `path` for command `delete_file_native`: missing required key `path`"},
      {"read_text_file_native", "[]", "invalid argument `path` for command `read_text_file_native`: the arguments are array"},
      // A NUL would cut the path short in the system call: "/data/EBWebView\0/x" is the folder.
      {"delete_file_native", R"({"path": "/tmp/EBWebView\u0000/x"})", "invalid argument `path` for command `delete_file_native`: a path cannot contain a NUL character"},
      {"dispatch_instant_seek", R"({"payload": ["/m/a.mkv\u0000", 0, 0, null]})", "element 0 (`file_path`): a path cannot contain a NUL character"},
  };
  for (const Case& c : cases) {
    const std::string text = error_text(host.call(c.command, c.args));
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.command << " " << c.args << " -> " << text;
  }
  // One host served all the cases, so zero counters here show that none of them got as far as the
  // cache.
  const auto stats = host.cache->snapshot_cache_stats();
  EXPECT_EQ(stats.total_reads_served, 0u);
  EXPECT_EQ(stats.cache_misses, 0u);
}

TEST(NativeCommandArguments, MissingEngineObjectsAreReportedAfterTheArguments) {
  // A state without engine objects, as if the engine had not been set up.
  const AppState empty;
  const auto call = [&](std::string_view name, const char* args) {
    return error_text(commands::handle_native_command(name, json::parse(args), empty));
  };
  EXPECT_EQ(call("read_file_range_native", R"({"path": "a", "offset": 0, "length": 1})"),
            "state `mmapMgr` for command `read_file_range_native` is not available: no MmapCacheManager is managed");
  // Both the length and the cache are missing; the argument is the one reported.
  EXPECT_NE(call("read_file_range_native", R"({"path": "a", "offset": 0})").find("`length`"), std::string::npos);
  EXPECT_NE(call("get_system_performance_telemetry", "{}").find("state `mmapMgr`"), std::string::npos);
  EXPECT_NE(call("dispatch_instant_seek", R"({"payload": ["a", 0, 0, null]})").find("state `seekPipeline`"), std::string::npos);
}

// The payload may be an object or an array of its four fields in order. An object may leave out
// the window and carry unknown keys, while an array needs all four elements, with null for no
// window.
TEST(DispatchInstantSeek, PayloadForms) {
  struct Case {
    std::string payload;
    std::string expected;  // the answer's JSON text, or a fragment of the error
  };
  // With offset 5000 and a window of 1000, the region ahead is 5000 to 6000, and the one behind is
  // 250 bytes, a quarter of the window, from 4750. With offset 100 and no window, 67108864 bytes
  // (64 MiB) lie ahead and only the 100 bytes before the offset are left behind it. A file size of
  // 0 does not cut the region ahead.
  const std::vector<Case> cases = {
      {R"({"file_path": "/m/a.mkv", "target_offset": 100, "file_size": 0})",
       R"({"seek_epoch":2,"lookahead_start":100,"lookahead_length":67108864,"lookbehind_start":0,"lookbehind_length":100})"},
      {R"({"target_offset": 5000, "extra": true, "file_size": 6000, "file_path": "/m/a.mkv", "prefetch_window_bytes": 1000})",
       R"({"seek_epoch":2,"lookahead_start":5000,"lookahead_length":1000,"lookbehind_start":4750,"lookbehind_length":250})"},
      {R"({"file_path": "/m/a.mkv", "target_offset": 100, "file_size": 0, "prefetch_window_bytes": null})",
       R"({"seek_epoch":2,"lookahead_start":100,"lookahead_length":67108864,"lookbehind_start":0,"lookbehind_length":100})"},
      {R"(["/m/a.mkv", 5000, 6000, 1000])",
       R"({"seek_epoch":2,"lookahead_start":5000,"lookahead_length":1000,"lookbehind_start":4750,"lookbehind_length":250})"},
      {R"(["/m/a.mkv", 100, 0, null])",
       R"({"seek_epoch":2,"lookahead_start":100,"lookahead_length":67108864,"lookbehind_start":0,"lookbehind_length":100})"},
      {R"({"file_path": "/m/a.mkv", "target_offset": 100})",
       "invalid argument `payload` for command `dispatch_instant_seek`: missing field `file_size`"},
      {R"({"file_path": "/m/a.mkv", "target_offset": 1.5, "file_size": 0})",
       "field `target_offset`: invalid type: floating point `1.5`, expected an unsigned 64-bit integer"},
      {R"(["/m/a.mkv", 100, 0])", "invalid length 3, expected struct SeekRequestPayload with 4 elements"},
      {R"(["/m/a.mkv", 100, 0, null, 1])", "invalid length 5: too long"},
      {R"(["/m/a.mkv", "100", 0, null])", "element 1 (`target_offset`): invalid type: string \"100\""},
      {R"("/m/a.mkv")", "invalid type: string \"/m/a.mkv\", expected struct SeekRequestPayload"},
      {R"(null)", "invalid type: null, expected struct SeekRequestPayload"},
  };
  for (const Case& c : cases) {
    HostState host;  // a fresh start each time: the first seek's epoch is 2
    const auto answer = host.call("dispatch_instant_seek", R"({"payload": )" + c.payload + "}");
    // An expected text that begins with a brace is a full answer; the others are fragments of an
    // error message.
    const std::string text = c.expected.starts_with("{") ? json_text(answer) : error_text(answer);
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.payload << " -> " << text;
    // An accepted seek starts one worker, a refused payload none.
    EXPECT_EQ(host.seek_jobs.size(), c.expected.starts_with("{") ? 1u : 0u) << c.payload;
  }
  HostState host;
  // Arguments without the key are reported differently from a payload that is present but null.
  EXPECT_NE(error_text(host.call("dispatch_instant_seek", "{}")).find("missing required key `payload`"), std::string::npos);
}

TEST(DispatchInstantSeek, FilePathIsUsedAsSent) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mkv", 4096);
  HostState host;
  // The long-path prefix would be stripped by the path rule; the seek worker gets it as sent
  // and cannot open it, which makes no difference to the answer.
  ASSERT_EQ(json_text(host.call("dispatch_instant_seek", json{{"payload", {"\\\\?\\" + file, 0, 4096, nullptr}}}.dump())),
            R"({"seek_epoch":2,"lookahead_start":0,"lookahead_length":4096,"lookbehind_start":0,"lookbehind_length":0})");
  // The answer was computed without opening the file; the worker is still waiting and is run by
  // hand next.
  ASSERT_EQ(host.seek_jobs.size(), 1u);
  host.seek_jobs.front()();
#if defined(_WIN32)
  // Windows opens the prefixed path itself: it maps under its own key.
  EXPECT_EQ(host.cache->snapshot_cache_stats().cached_files_count, 1u);
#else
  // Outside Windows the prefix is just part of a name that does not exist, so nothing was mapped.
  EXPECT_EQ(host.cache->snapshot_cache_stats().cached_files_count, 0u);
#endif
}

TEST(SystemPerformanceTelemetry, FreshStartKeysInOrder) {
  HostState host;
  const auto answer = host.call("get_system_performance_telemetry");
  ASSERT_TRUE(answer && std::holds_alternative<ordered_json>(*answer)) << error_text(answer);
  const ordered_json& telemetry = std::get<ordered_json>(*answer);

  std::vector<std::string> keys;
  // Iterating an ordered object follows insertion order, which is the order the keys have in the
  // JSON text.
  for (const auto& [key, value] : telemetry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"system", "engine"}));
  keys.clear();
  for (const auto& [key, value] : telemetry["system"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"total_ram_bytes", "free_ram_bytes", "used_ram_bytes", "ram_load_pct",
                                            "dynamic_cache_budget_bytes", "cpu_cores", "os_name"}));
  keys.clear();
  for (const auto& [key, value] : telemetry["engine"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cached_files_count", "total_mapped_bytes", "dynamic_cache_budget_bytes",
                                            "total_reads_served", "cache_hits", "cache_misses", "current_seek_epoch"}));

  // Nothing has been read yet, so the counters start at zero.
  const ordered_json& engine = telemetry["engine"];
  for (const char* counter : {"cached_files_count", "total_mapped_bytes", "total_reads_served", "cache_hits", "cache_misses"})
    EXPECT_EQ(engine[counter], 0) << counter;
  // The epoch starts at 1, which is why the first seek in the other tests answers 2.
  EXPECT_EQ(engine["current_seek_epoch"], 1);
  EXPECT_TRUE(telemetry["system"]["os_name"].is_string());
  // The figures depend on the machine, so only their presence and plausibility can be checked.
  EXPECT_GT(telemetry["system"]["total_ram_bytes"].get<std::uint64_t>(), 0u);
}

TEST(ReadFileRangeNative, AnswersRawBytesCutAtTheEnd) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mkv", 10000);
  HostState host;
  EXPECT_EQ(raw_bytes(host.call("read_file_range_native", args_with_path(file, R"("offset": 100, "length": 50)"))),
            TempDir::pattern(100, 50));
  // Adding offset and length in 64 bits would wrap round to 9989. The answer must come from what
  // is left in the file: 10000 - 9990 = 10 bytes.
  EXPECT_EQ(raw_bytes(host.call("read_file_range_native",
                                args_with_path(file, R"("offset": 9990, "length": 18446744073709551615)"))),
            TempDir::pattern(9990, 10));
  // Starting past the end is an empty answer, not an error.
  EXPECT_TRUE(raw_bytes(host.call("read_file_range_native", args_with_path(file, R"("offset": 20000, "length": 5)"))).empty());
  // The empty read counts as served like the other two.
  EXPECT_EQ(host.cache->snapshot_cache_stats().total_reads_served, 3u);

  const std::string missing = dir.path("missing.mkv");
  EXPECT_TRUE(error_text(host.call("read_file_range_native", args_with_path(missing, R"("offset": 0, "length": 5)")))
                  .starts_with("Gagal membuka file " + missing + ": "));
}

// The answer carries an open file next to the bytes. Its reader is not tied to the requested
// range: the request covers 100 to 150, and the read below starts at 9990.
TEST(ReadFileRangeNative, HandsOverTheFileWithTheBound) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mkv", 10000);
  HostState host;
  const auto answer = host.call("read_file_range_native", args_with_path(file, R"("offset": 100, "length": 50)"));
  ASSERT_TRUE(answer && std::holds_alternative<RawBytes>(*answer)) << error_text(answer);
  // Refers into the answer, which has to stay alive while the reader is used.
  const auto& reader = std::get<RawBytes>(*answer).reader;
  ASSERT_TRUE(reader && reader->file);
  EXPECT_EQ(reader->max_bytes, commands::RANGE_READ_MAX_BYTES);
  std::vector<std::uint8_t> bytes(20);
  const auto read = reader->file->read_at(9990, std::as_writable_bytes(std::span(bytes)));
  ASSERT_TRUE(read);
  // Twenty bytes are asked for and ten remain, so the read reports a short count. The buffer is
  // cut to that count before the comparison.
  EXPECT_EQ(*read, 10u);
  bytes.resize(*read);
  EXPECT_EQ(bytes, TempDir::pattern(9990, 10));
}

TEST(ReadFileRangeNative, RefusesAnswersAboveTheBound) {
  TempDir dir;
  const std::string file = dir.path("large.mkv");
  std::ofstream(file).close();
  // 65 MiB, one more than the limit, so the same file serves for a refusal and for an accepted
  // read.
  fs::resize_file(file, 65 * 1024 * 1024);  // sparse
  HostState host;
  // 68157440 is the full 65 MiB. The request is refused as a whole instead of being cut to the
  // limit.
  EXPECT_EQ(error_text(host.call("read_file_range_native", args_with_path(file, R"("offset": 0, "length": 68157440)"))),
            "Gagal membaca byte: the request asks for 68157440 bytes, more than the 64 MiB limit");
  // Only the bytes up to the end count: a huge length near the end is served.
  EXPECT_EQ(raw_bytes(host.call("read_file_range_native",
                                args_with_path(file, R"("offset": 67108864, "length": 18446744073709551615)")))
                .size(),
            1024u * 1024);
}

TEST(ReadFileRangeNative, TheBoundHoldsForAFileGoneSinceItWasMapped) {
  // The mapping outlives the file on disk (removed or renamed by another program): the bound is
  // counted from what the cache would copy, not from a status of the path.
  for (const bool renamed : {false, true}) {
    TempDir dir;
    const std::string file = dir.path("large.mkv");
    std::ofstream(file).close();
    fs::resize_file(file, 100 * 1024 * 1024);  // sparse
    HostState host;
    // This small read creates the mapping. Without it the later requests would fail to open the
    // file and never reach the bound.
    ASSERT_EQ(raw_bytes(host.call("read_file_range_native", args_with_path(file, R"("offset": 0, "length": 16)"))).size(), 16u);
    // Both ways of losing the path are tried, since a rename keeps the file alive elsewhere and a
    // removal does not.
    if (renamed) fs::rename(file, dir.path("moved.mkv"));
    else fs::remove(file);
    // 104857600 is the full 100 MiB of the mapped file. A size taken from the path would find
    // nothing there and could let the request through.
    EXPECT_EQ(error_text(host.call("read_file_range_native", args_with_path(file, R"("offset": 0, "length": 104857600)"))),
              "Gagal membaca byte: the request asks for 104857600 bytes, more than the 64 MiB limit");
    EXPECT_EQ(raw_bytes(host.call("read_file_range_native", args_with_path(file, R"("offset": 1048576, "length": 1048576)"))).size(),
              1024u * 1024);  // within the bound, still served from the mapping
  }
}

// Checks how plain values are wrapped: text as a JSON string, a size as a number, a deletion as a
// boolean.
TEST(FileCommandsThroughTheHandler, AnswersAsJson) {
  TempDir dir;
  const std::string text = dir.path("sub.srt");
  std::ofstream(text, std::ios::binary) << "a\xFF" "b";
  const std::string empty = dir.path("empty.bin");
  std::ofstream(empty).close();
  HostState host;
  EXPECT_EQ(json_text(host.call("read_text_file_native", args_with_path(text))), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(json_text(host.call("get_file_size_native", args_with_path(empty))), "0");
  // The size counts the bytes on disk, 3 here, while the decoded text above has 5 because the bad
  // byte became three.
  EXPECT_EQ(json_text(host.call("get_file_size_native", args_with_path(text))), "3");
  EXPECT_EQ(json_text(host.call("delete_file_native", args_with_path(dir.path("missing")))), "true");
}

TEST(DeleteFileNativeThroughTheHandler, DropsThePathFromTheCacheFirst) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mkv", 8192);
  HostState host;
  // Maps the file under its plain path, so there is an entry for the deletion to drop.
  ASSERT_EQ(raw_bytes(host.call("read_file_range_native", args_with_path(file, R"("offset": 0, "length": 16)"))).size(), 16u);
  ASSERT_EQ(host.cache->snapshot_cache_stats().cached_files_count, 1u);
  // The prefixed spelling has to be rewritten before the cache is asked to drop it; the entry is
  // stored under the plain path and would otherwise remain.
  EXPECT_EQ(json_text(host.call("delete_file_native", args_with_path("\\\\?\\" + file))), "true");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(host.cache->snapshot_cache_stats().cached_files_count, 0u);
  // The deleted file is not served from a stale mapping.
  EXPECT_TRUE(error_text(host.call("read_file_range_native", args_with_path(file, R"("offset": 0, "length": 16)")))
                  .starts_with("Gagal membuka file"));
}

TEST(CacheCommands, PrefetchAndClear) {
  TempDir dir;
  const std::string file = dir.write_pattern_file("a.mkv", 300000);
  HostState host;
  // The launcher of this host runs the job before the call returns, so no thread is left working
  // on the file when the folder is removed.
  EXPECT_EQ(json_text(host.call("prefetch_media_region", args_with_path(file, R"("offset": 0, "length": 200000)"))), "true");
  EXPECT_EQ(json_text(host.call("prefetch_media_region", args_with_path(file, R"("offset": 0, "length": 10, "epoch": null)"))), "true");
  // The offset lies beyond the 300000 bytes of the file, so there is nothing to fetch. That is
  // answered with false, not with an error.
  EXPECT_EQ(json_text(host.call("prefetch_media_region", args_with_path(file, R"("offset": 400000, "length": 10)"))), "false");
  // Epoch 0 is older than the current epoch 1, so the request is out of date and is dropped. A
  // null epoch, as above, counts as none given.
  EXPECT_EQ(json_text(host.call("prefetch_media_region", args_with_path(file, R"("offset": 0, "length": 10, "epoch": 0)"))), "false");
  const std::string missing = dir.path("missing.mkv");
  EXPECT_TRUE(error_text(host.call("prefetch_media_region", args_with_path(missing, R"("offset": 0, "length": 10)")))
                  .starts_with("Failed to open " + missing + ": "));
  // Repeated requests for one file share one entry, and the missing file has left none.
  EXPECT_EQ(host.cache->snapshot_cache_stats().cached_files_count, 1u);

  // Clearing has no result to report, so success is a JSON null.
  EXPECT_EQ(json_text(host.call("clear_media_engine_cache")), "null");
  EXPECT_EQ(host.cache->snapshot_cache_stats().cached_files_count, 0u);
}

#if !defined(_WIN32)
// The deny rule comes from the manifest's scope, part of the Linux host only.
TEST(PathDenyRule, PathCommandsRefuseDeniedPaths) {
  TempDir dir;
  fs::create_directories(dir.path("profile"));
  const std::string file = dir.write_pattern_file("profile/cookies.db", 100);
  HostState host;
  const std::string denied_prefix = dir.path("profile");
  // A plain prefix test stands in for the manifest scope, so this test depends only on how the
  // commands use a rule.
  host.state.manage(std::make_shared<commands::PathDenyRule>(
      [denied_prefix](const std::string& path) { return path.starts_with(denied_prefix); }));
  const std::string prefixed = "\\\\?\\" + file;  // the rule sees the path after the path rule

  struct Case {
    const char* command;
    std::string args;
    std::string expected;
  };
  // Each command keeps its usual error opening and the path without the prefix; the shared reason
  // is checked separately below.
  const std::vector<Case> cases = {
      {"read_file_range_native", args_with_path(prefixed, R"("offset": 0, "length": 5)"), "Gagal membuka file " + file},
      {"prefetch_media_region", args_with_path(prefixed, R"("offset": 0, "length": 5)"), "Failed to open " + file},
      {"read_text_file_native", args_with_path(prefixed), "Gagal membaca file " + file},
      {"get_file_size_native", args_with_path(prefixed), "Gagal membaca metadata " + file},
      {"delete_file_native", args_with_path(prefixed), "access denied by the file-system scope: " + file},
  };
  for (const Case& c : cases) {
    const std::string text = error_text(host.call(c.command, c.args));
    EXPECT_TRUE(text.starts_with(c.expected)) << c.command << " -> " << text;
    EXPECT_NE(text.find(commands::PATH_DENIED_REASON), std::string::npos) << text;
  }
  // A seek hint is answered as always but starts no worker, so nothing maps the file.
  EXPECT_EQ(json_text(host.call("dispatch_instant_seek", json{{"payload", {file, 0, 100, nullptr}}}.dump())),
            R"({"seek_epoch":2,"lookahead_start":0,"lookahead_length":100,"lookbehind_start":0,"lookbehind_length":0})");
  // The list is empty because the denied path was stopped before a worker was launched, not
  // because one ran and failed.
  EXPECT_TRUE(host.seek_jobs.empty());
  EXPECT_TRUE(fs::exists(file));
  // No miss was counted either, so the refusals came before any lookup in the cache.
  EXPECT_EQ(host.cache->snapshot_cache_stats().cache_misses, 0u);
  EXPECT_EQ(host.cache->snapshot_cache_stats().total_reads_served, 0u);
}

#endif  // !_WIN32

TEST(GetNativeGpuHardware, AnswersTheRecordWithKeysInOrder) {
  HostState host;
  // This command takes no arguments, so a null in place of the object is accepted. Only the keys
  // are compared, as the values depend on the machine.
  const auto answer = host.call("get_native_gpu_hardware", "null");
  ASSERT_TRUE(answer && std::holds_alternative<ordered_json>(*answer)) << error_text(answer);
  std::vector<std::string> keys;
  for (const auto& [key, value] : std::get<ordered_json>(*answer).items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"vendor", "renderer", "is_nvidia", "is_rtx", "driver_version", "all_gpus"}));
}

}  // namespace

namespace {

#if !defined(_WIN32)
TEST(PathDenyRuleFromScope, DeniesWhatTheDenyEntriesCoverLexicallyOrThroughLinks) {
  TempDir dir;
  fs::create_directories(dir.path("data/EBWebView/Default"));
  fs::create_directories(dir.path("data/library"));
  // A link in an allowed folder that leads into the denied one. Judged by its text alone, a path
  // through it would look permitted.
  fs::create_directory_symlink(dir.path("data/EBWebView"), dir.path("data/library/profile-link"));
  // The patterns are compiled with the variable replaced by the temporary folder, so the rule
  // applies to real paths of this test.
  const manifest::PathVariables variables = {{"APPLOCALDATA", dir.path("data")}};
  const manifest::PathScope scope({manifest::PathPattern::compile("$APPLOCALDATA/**", variables)},
                                  {manifest::PathPattern::compile("$APPLOCALDATA/EBWebView/**", variables)});
  const commands::PathDenyRule rule = commands::path_deny_rule_from_scope(scope);

  // There is no Cookies file, so the rule has to decide from the path alone.
  EXPECT_TRUE(rule.denies(dir.path("data/EBWebView/Default/Cookies")));
  // The text begins in the permitted library folder; the ".." must be reduced before matching.
  EXPECT_TRUE(rule.denies(dir.path("data/library/../EBWebView/Default/Cookies")));
  // Here the text matches no deny entry, and only following the link reveals the target.
  EXPECT_TRUE(rule.denies(dir.path("data/library/profile-link/Default")));
  EXPECT_FALSE(rule.denies(dir.path("data/library/a.mkv")));
  EXPECT_FALSE(rule.denies(dir.path("data/EBWebView")));  // "/**" covers what is below the folder
  EXPECT_FALSE(rule.denies("/media/films/a.mkv"));  // the allow entries play no part

  // The folder itself may not be deleted either: that would remove everything below it.
  HostState host;
  host.state.manage(std::make_shared<commands::PathDenyRule>(rule));
  // Deletion is stricter than denies(): the rule does not cover this folder itself, as shown
  // above, yet removing it would take the denied content along.
  EXPECT_EQ(error_text(host.call("delete_file_native", args_with_path(dir.path("data/EBWebView")))),
            "access denied by the file-system scope: " + dir.path("data/EBWebView"));
  EXPECT_TRUE(fs::exists(dir.path("data/EBWebView/Default")));
  // The library contains a link into the denied folder, but that does not block its deletion,
  // since the link is removed without being followed.
  EXPECT_EQ(json_text(host.call("delete_file_native", args_with_path(dir.path("data/library")))), "true");
  EXPECT_TRUE(fs::exists(dir.path("data/EBWebView/Default")));  // the link inside went, not its target

  // Nor any folder above it, however it is spelled; the error names the path that was checked.
  for (const std::string& parent : {dir.path("data"), dir.path("data/"), dir.path("data/library/..")}) {
    // The library folder is gone by now, so "data/library/.." can only be reduced as text. All
    // three spellings come down to the same path, and the error shows that one.
    EXPECT_EQ(error_text(host.call("delete_file_native", args_with_path(parent))),
              "access denied by the file-system scope: " + dir.path("data"));
  }
  EXPECT_TRUE(fs::exists(dir.path("data/EBWebView/Default")));
}

#endif  // !_WIN32

}  // namespace
