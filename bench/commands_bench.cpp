// The command layer's own cost, without the bridge: read_file_range_native of 2 and 16 MiB
// (warm, from the mapped-file cache) through handle_native_command against read_range called
// directly, and a JSON command (get_file_size_native) round trip. The file is written into a
// temporary folder (TMPDIR) at start and removed at the end.
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app_state.h"
#include "commands/native_command.h"
#include "media_engine/mmap_cache.h"
#include "media_engine/seek_pipeline.h"

namespace {

// Times native commands through handle_native_command, with a direct read_range call as the
// baseline for the byte-returning one. All benchmarks share one host, built on first use, which
// holds the random file, the cache and the AppState. Subtracting the direct figure from the
// command figure at the same size leaves the cost of arguments, dispatch and answer wrapping.
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t file_size = 64 * MiB;

struct BenchHost {
  BenchHost() {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() / fmt::format("tavelo-commands-bench-{:x}", random());
    std::filesystem::create_directories(folder);
    file = (folder / "media.bin").string();
    std::ofstream out(file, std::ios::binary);
    std::vector<char> chunk(MiB);
    // The fixed seed gives the same file contents on every run; only the folder name varies.
    std::mt19937 bytes(7);
    for (std::uint64_t written = 0; written < file_size; written += chunk.size()) {
      for (char& c : chunk) c = static_cast<char>(bytes());
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    // Flushes the stream's buffer, so the file has its full 64 MiB before the cache first reads
    // it.
    out.close();
    cache = std::make_shared<media_engine::MmapCacheManager>();
    state.manage(cache);
    state.manage(std::make_shared<media_engine::SeekPipelineManager>(cache));
    // Warm: the file is mapped and its pages resident before anything is timed.
    for (std::uint64_t offset = 0; offset < file_size; offset += 16 * MiB) (void)cache->read_range(file, offset, 16 * MiB);
  }
  // The error_code overload reports a failed removal without throwing, which would terminate the
  // program from a destructor.
  ~BenchHost() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path folder;
  std::string file;
  std::shared_ptr<media_engine::MmapCacheManager> cache;
  AppState state;
};

// The static is built by the first benchmark that calls this, so later ones find the file already
// warm; it is destroyed at normal process exit.
BenchHost& host() {
  static BenchHost instance;
  return instance;
}

void BM_ReadFileRangeCommand(benchmark::State& state) {
  const std::uint64_t length = static_cast<std::uint64_t>(state.range(0)) * MiB;
  BenchHost& bench = host();  // set up before the timing starts
  std::uint64_t offset = 0;
  for (auto _ : state) {
    // Built inside the loop, so each iteration's time includes making the JSON arguments.
    const nlohmann::json args = {{"path", bench.file}, {"offset", offset}, {"length", length}};
    auto answer = commands::handle_native_command("read_file_range_native", args, bench.state);
    benchmark::DoNotOptimize(answer);
    if (!answer || !std::holds_alternative<commands::RawBytes>(*answer)) state.SkipWithError("no bytes");
    // Wraps before a read could pass the end: with 16 MiB the modulus is 48 MiB, giving offsets 0,
    // 16, 32, then 0 again.
    offset = (offset + length) % (file_size - length);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(BM_ReadFileRangeCommand)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_ReadRangeDirect(benchmark::State& state) {
  const std::uint64_t length = static_cast<std::uint64_t>(state.range(0)) * MiB;
  BenchHost& bench = host();
  std::uint64_t offset = 0;
  for (auto _ : state) {
    // Walks the same offsets as the command benchmark, so the two differ only in the path to the
    // bytes.
    auto bytes = bench.cache->read_range(bench.file, offset, length);
    benchmark::DoNotOptimize(bytes);
    offset = (offset + length) % (file_size - length);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(BM_ReadRangeDirect)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_JsonCommand(benchmark::State& state) {
  BenchHost& bench = host();
  // Made once outside the loop, so building the arguments is not timed here.
  const nlohmann::json args = {{"path", bench.file}};
  for (auto _ : state) {
    auto answer = commands::handle_native_command("get_file_size_native", args, bench.state);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_JsonCommand)->Unit(benchmark::kMicrosecond);

void BM_TelemetryCommand(benchmark::State& state) {
  BenchHost& bench = host();
  // An explicit empty object, since a default-constructed json would be null.
  const nlohmann::json args = nlohmann::json::object();
  for (auto _ : state) {
    auto answer = commands::handle_native_command("get_system_performance_telemetry", args, bench.state);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_TelemetryCommand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
