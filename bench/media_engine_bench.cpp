// Media engine speed figures, each printed at the end as a ratio against its peer:
//  1. warm range reads (2 and 16 MiB, 1/4/8 threads): read_range against pread on an open
//     descriptor and against open + pread + close per call (medians of three runs: on a shared
//     machine the page reclaim of other processes now and then disturbs one);
//  2. cold seek in a 2 GiB file dropped from the page cache: the first 2 MiB read at the target
//     and the 32 MiB after it, with and without dispatch_seek 20 ms before;
//  3. a seek storm (100 seeks in one second): peak thread count and bytes read from storage.
// The files are written into a temporary folder (TMPDIR) at start and removed at the end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "media_engine/mmap_cache.h"
#include "media_engine/seek_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

// ---- bench files -----------------------------------------------------------------------------

class BenchFolder {
 public:
  BenchFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / fmt::format("tavelo-bench-{:x}", random());
    std::filesystem::create_directories(path_);
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes incompressible bytes and flushes them to storage, so that they can later be dropped
// from the page cache.
bool write_random_file(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<std::uint64_t> chunk(8 * MiB / sizeof(std::uint64_t));
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::size_t n = std::min<std::uint64_t>(chunk.size() * sizeof(std::uint64_t), size - written);
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      return false;
    }
    written += n;
  }
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

void drop_from_page_cache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(8 * MiB);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
}

// ---- 1. warm range reads ---------------------------------------------------------------------

// Faults of this process that had to wait for storage (a "warm" figure needs none).
long major_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_majflt;
}

// The file of the warm benchmarks and the cache that reads it, for their set-up hook.
struct WarmFile {
  media_engine::MmapCacheManager* cache = nullptr;
  std::string path;
  std::uint64_t size = 0;
};
WarmFile warm_file;

// Untimed set-up of every warm run: the file is read through the cache once more, so that pages
// the system reclaimed meanwhile (the machine is shared) are back in memory and mapped.
void rewarm_file(const benchmark::State&) {
  for (std::uint64_t offset = 0; offset < warm_file.size; offset += 16 * MiB) {
    static_cast<void>(warm_file.cache->read_range(warm_file.path, offset, 16 * MiB));
  }
}

// Counts, on the first thread, the storage reads during the timed loop.
class MajorFaultCounter {
 public:
  explicit MajorFaultCounter(benchmark::State& state) : state_(state), before_(major_faults()) {}
  ~MajorFaultCounter() {
    if (state_.thread_index() == 0) state_.counters["major_faults"] = static_cast<double>(major_faults() - before_);
  }

 private:
  benchmark::State& state_;
  long before_;
};

std::uint64_t random_offset(std::mt19937_64& random, std::uint64_t file_size, std::uint64_t length) {
  return (random() % (file_size - length)) & ~std::uint64_t{4095};
}

void warm_read_range(benchmark::State& state, media_engine::MmapCacheManager* cache, const std::string& path,
                     std::uint64_t file_size, std::uint64_t length) {
  MajorFaultCounter faults(state);
  std::mt19937_64 random(state.thread_index());
  for (auto _ : state) {
    auto bytes = cache->read_range(path, random_offset(random, file_size, length), length);
    if (!bytes || bytes->size() != length) state.SkipWithError("read_range failed");
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

// pread into a fresh vector per call, as a command answer needs its own buffer.
void warm_pread_open(benchmark::State& state, int fd, std::uint64_t file_size, std::uint64_t length) {
  MajorFaultCounter faults(state);
  std::mt19937_64 random(state.thread_index());
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes(length);
    if (::pread(fd, bytes.data(), length, static_cast<off_t>(random_offset(random, file_size, length))) !=
        static_cast<ssize_t>(length)) {
      state.SkipWithError("pread failed");
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void warm_open_pread_close(benchmark::State& state, const std::string& path, std::uint64_t file_size, std::uint64_t length) {
  MajorFaultCounter faults(state);
  std::mt19937_64 random(state.thread_index());
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> bytes(length);
    if (::pread(fd, bytes.data(), length, static_cast<off_t>(random_offset(random, file_size, length))) !=
        static_cast<ssize_t>(length)) {
      state.SkipWithError("pread failed");
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

// Targets keep clear of the head, which every mapping reads ahead.
constexpr std::uint64_t HEAD_OF_COLD_FILE = 128 * MiB;

// ---- worker threads and I/O of this process ------------------------------------------------

std::uint64_t proc_self_value(const char* file, const char* key) {
  std::ifstream in(file);
  std::string name;
  std::uint64_t value = 0;
  while (in >> name) {
    if (name == key) {
      in >> value;
      return value;
    }
  }
  return 0;
}

std::uint64_t thread_count() { return proc_self_value("/proc/self/status", "Threads:"); }
std::uint64_t storage_bytes_read() { return proc_self_value("/proc/self/io", "read_bytes:"); }

// Waits (5 s at most) until the workers of earlier seeks have ended, so that their references
// do not keep a mapping, and with it its pages, alive.
void wait_for_workers(std::uint64_t baseline_threads) {
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  while (thread_count() > baseline_threads && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- 2. cold seek ----------------------------------------------------------------------------

constexpr std::uint64_t FIRST_READ_BYTES = 2 * MiB;
constexpr std::uint64_t FOLLOW_UP_BYTES = 32 * MiB;

double median_ms(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2] * 1000;
}

struct ColdSeekTimes {
  double first_read = 0;  // seconds for the first 2 MiB at the target
  double follow_up = 0;   // seconds for the 30 MiB after them
};

// One seek in a file that is mapped (its head read) but otherwise not in memory, to a target
// that no earlier seek touched; the reads come in 2 MiB chunks, as the playback component asks.
ColdSeekTimes cold_seek_once(media_engine::MmapCacheManager& cache, media_engine::SeekPipelineManager& pipeline,
                             const std::string& path, std::uint64_t file_size, std::uint64_t target, bool hinted,
                             std::uint64_t baseline_threads) {
  wait_for_workers(baseline_threads);
  cache.clear_mapped_cache();  // a mapped page cannot be dropped from the page cache
  drop_from_page_cache(path);
  static_cast<void>(cache.read_range(path, 0, media_engine::HEAD_PREFETCH_BYTES));
  if (hinted) pipeline.dispatch_seek({path, target, file_size, std::nullopt});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = Clock::now();
  auto first = cache.read_range(path, target, FIRST_READ_BYTES);
  const auto first_done = Clock::now();
  for (std::uint64_t offset = target + FIRST_READ_BYTES; offset < target + FOLLOW_UP_BYTES; offset += FIRST_READ_BYTES) {
    benchmark::DoNotOptimize(cache.read_range(path, offset, FIRST_READ_BYTES));
  }
  const auto follow_up_done = Clock::now();
  if (!first || first->size() != FIRST_READ_BYTES) return {};
  return {std::chrono::duration<double>(first_done - start).count(),
          std::chrono::duration<double>(follow_up_done - first_done).count()};
}

// Unhinted and hinted seeks alternate, so that the shared disk's changing load hits both alike;
// the figures are medians. The manual time is the hinted first read.
void cold_seek(benchmark::State& state, const std::string& path, std::uint64_t file_size) {
  auto cache = std::make_shared<media_engine::MmapCacheManager>();
  media_engine::SeekPipelineManager pipeline(cache);
  const std::uint64_t baseline_threads = thread_count();
  std::vector<double> plain_first, plain_follow, hinted_first, hinted_follow;
  std::uint64_t seek = 0;
  const auto next_target = [&] { return HEAD_OF_COLD_FILE + (++seek * 67 * MiB) % (file_size - 2 * HEAD_OF_COLD_FILE); };
  for (auto _ : state) {
    const ColdSeekTimes plain = cold_seek_once(*cache, pipeline, path, file_size, next_target(), false, baseline_threads);
    const ColdSeekTimes hinted = cold_seek_once(*cache, pipeline, path, file_size, next_target(), true, baseline_threads);
    if (plain.first_read == 0 || hinted.first_read == 0) state.SkipWithError("cold read failed");
    plain_first.push_back(plain.first_read);
    plain_follow.push_back(plain.follow_up);
    hinted_first.push_back(hinted.first_read);
    hinted_follow.push_back(hinted.follow_up);
    state.SetIterationTime(hinted.first_read);
  }
  wait_for_workers(baseline_threads);
  state.counters["unhinted_first_ms"] = median_ms(plain_first);
  state.counters["hinted_first_ms"] = median_ms(hinted_first);
  state.counters["unhinted_next_ms"] = median_ms(plain_follow);
  state.counters["hinted_next_ms"] = median_ms(hinted_follow);
}

// ---- 3. seek storm ---------------------------------------------------------------------------

void seek_storm(benchmark::State& state, const std::string& path, std::uint64_t file_size) {
  std::uint64_t peak_threads = 0;
  std::uint64_t bytes_read = 0;
  for (auto _ : state) {
    auto cache = std::make_shared<media_engine::MmapCacheManager>();
    media_engine::SeekPipelineManager pipeline(cache);
    cache->clear_mapped_cache();
    drop_from_page_cache(path);
    const std::uint64_t threads_before = thread_count();
    const std::uint64_t read_before = storage_bytes_read();
    std::atomic<bool> storming{true};
    std::atomic<std::uint64_t> peak{threads_before};
    std::thread sampler([&] {
      // Runs until the storm's workers have ended (or 10 s at most).
      const auto give_up = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < give_up) {
        const std::uint64_t now = thread_count();
        if (now > peak.load()) peak = now;
        if (!storming.load() && now <= threads_before + 1) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
      const std::uint64_t target = (static_cast<std::uint64_t>(i) * 7919 * MiB) % (file_size - 64 * MiB);
      pipeline.dispatch_seek({path, target, file_size, std::nullopt});
    }
    storming = false;
    sampler.join();
    peak_threads = peak.load() - threads_before;  // the sampler itself counts as one
    bytes_read = storage_bytes_read() - read_before;
  }
  state.counters["peak_extra_threads"] = static_cast<double>(peak_threads);
  state.counters["storage_MiB_read"] = static_cast<double>(bytes_read) / MiB;
}

// ---- ratios ----------------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Repeated benchmarks count by their median, single ones by their one run.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (run.error_occurred || !(median || single)) continue;
      Figures& figures = results[run.run_name.function_name + "/threads:" + std::to_string(run.threads)];
      figures.real_ms = run.GetAdjustedRealTime() / 1e6;
      for (const auto& [name, counter] : run.counters) figures.counters[name] = counter.value;
    }
  }

  struct Figures {
    double real_ms = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Figures> results;
};

double counter(RatioReporter& reporter, const std::string& key, const char* name) {
  auto it = reporter.results.find(key);
  return it == reporter.results.end() ? 0 : it->second.counters[name];
}

void print_ratios(RatioReporter& reporter) {
  std::printf("\n== media engine ratios ==\n");
  for (const char* size : {"2MiB", "16MiB"}) {
    for (int threads : {1, 4, 8}) {
      const std::string suffix = fmt::format("/{}/threads:{}", size, threads);
      const double mapped = counter(reporter, "warm/read_range" + suffix, "bytes_per_second");
      const double pread = counter(reporter, "warm/pread_open_fd" + suffix, "bytes_per_second");
      const double reopen = counter(reporter, "warm/open_pread_close" + suffix, "bytes_per_second");
      const double faults = counter(reporter, "warm/read_range" + suffix, "major_faults") +
                            counter(reporter, "warm/pread_open_fd" + suffix, "major_faults") +
                            counter(reporter, "warm/open_pread_close" + suffix, "major_faults");
      std::printf("warm %-5s %d thread(s): read_range %7.2f GB/s = %.2fx pread on open fd (goal >= 1), %.2fx open+pread+close%s\n",
                  size, threads, mapped / 1e9, pread > 0 ? mapped / pread : 0, reopen > 0 ? mapped / reopen : 0,
                  faults > 0 ? fmt::format(" ({:.0f} reads from storage: not warm, figures disturbed)", faults).c_str() : "");
    }
    const double one = counter(reporter, fmt::format("warm/read_range/{}/threads:1", size), "bytes_per_second");
    const double eight = counter(reporter, fmt::format("warm/read_range/{}/threads:8", size), "bytes_per_second");
    const double four = counter(reporter, fmt::format("warm/read_range/{}/threads:4", size), "bytes_per_second");
    std::printf("warm %-5s scaling: 4 threads %.2fx, 8 threads %.2fx one thread (goal >= 5 at 8)\n", size,
                one > 0 ? four / one : 0, one > 0 ? eight / one : 0);
    // The same figure for pread shows what the machine's memory bandwidth allows.
    const double pread_one = counter(reporter, fmt::format("warm/pread_open_fd/{}/threads:1", size), "bytes_per_second");
    const double pread_eight = counter(reporter, fmt::format("warm/pread_open_fd/{}/threads:8", size), "bytes_per_second");
    std::printf("warm %-5s scaling of pread on open fd, for comparison: 8 threads %.2fx one thread\n", size,
                pread_one > 0 ? pread_eight / pread_one : 0);
  }
  const std::string cold = "cold_seek/threads:1";
  const double plain_first = counter(reporter, cold, "unhinted_first_ms");
  const double hinted_first = counter(reporter, cold, "hinted_first_ms");
  const double plain_next = counter(reporter, cold, "unhinted_next_ms");
  const double hinted_next = counter(reporter, cold, "hinted_next_ms");
  std::printf("cold seek, first 2 MiB at the target (median): unhinted %.2f ms, hinted %.2f ms: hinted %.2fx faster (goal: clearly > 1)\n",
              plain_first, hinted_first, hinted_first > 0 ? plain_first / hinted_first : 0);
  std::printf("cold seek, the 30 MiB after them (median): unhinted %.2f ms, hinted %.2f ms: hinted %.2fx faster\n",
              plain_next, hinted_next, hinted_next > 0 ? plain_next / hinted_next : 0);
  std::printf("seek storm (100 seeks in 1 s): peak %.0f extra threads, %.1f MiB read from storage\n",
              counter(reporter, "seek_storm/threads:1", "peak_extra_threads"),
              counter(reporter, "seek_storm/threads:1", "storage_MiB_read"));
}

}  // namespace

// Pairs of cold seeks; TAVELO_BENCH_COLD_SEEKS overrides the default of 10.
int cold_seek_pairs() {
  const char* text = std::getenv("TAVELO_BENCH_COLD_SEEKS");
  const int pairs = text != nullptr ? std::atoi(text) : 0;
  return pairs > 0 ? pairs : 10;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchFolder folder;
  const std::string warm_path = folder.file("warm-1GiB.bin");
  const std::string cold_file = folder.file("cold-2GiB.bin");
  std::fprintf(stderr, "writing the bench files (1 GiB and 2 GiB) ...\n");
  if (!write_random_file(warm_path, 1 * GiB) || !write_random_file(cold_file, 2 * GiB)) {
    std::fprintf(stderr, "cannot write the bench files: %s\n", std::strerror(errno));
    return 1;
  }
  read_whole_file(warm_path);

  media_engine::MmapCacheManager warm_cache;
  warm_file = {&warm_cache, warm_path, GiB};
  const int warm_fd = ::open(warm_path.c_str(), O_RDONLY | O_CLOEXEC);
  for (std::uint64_t length : {2 * MiB, 16 * MiB}) {
    const std::string size = fmt::format("{}MiB", length / MiB);
    for (int threads : {1, 4, 8}) {
      benchmark::RegisterBenchmark(("warm/read_range/" + size).c_str(), warm_read_range, &warm_cache, warm_path, GiB, length)
          ->Threads(threads)->UseRealTime()->MinTime(0.2)->Repetitions(3)->ReportAggregatesOnly(true)->Setup(rewarm_file);
      benchmark::RegisterBenchmark(("warm/pread_open_fd/" + size).c_str(), warm_pread_open, warm_fd, GiB, length)
          ->Threads(threads)->UseRealTime()->MinTime(0.2)->Repetitions(3)->ReportAggregatesOnly(true)->Setup(rewarm_file);
      benchmark::RegisterBenchmark(("warm/open_pread_close/" + size).c_str(), warm_open_pread_close, warm_path, GiB, length)
          ->Threads(threads)->UseRealTime()->MinTime(0.2)->Repetitions(3)->ReportAggregatesOnly(true)->Setup(rewarm_file);
    }
  }
  benchmark::RegisterBenchmark("cold_seek", cold_seek, cold_file, 2 * GiB)
      ->UseManualTime()->Iterations(cold_seek_pairs())->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("seek_storm", seek_storm, cold_file, 2 * GiB)->Iterations(1)->Unit(benchmark::kMillisecond);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  ::close(warm_fd);
  benchmark::Shutdown();
  return 0;
}
