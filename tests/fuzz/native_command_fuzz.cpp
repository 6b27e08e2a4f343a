// handle_native_command with any name and any JSON: the input is "<name>\n<JSON>". The commands
// run against the host's engine objects inside a scratch folder of their own: a deny rule refuses
// every path outside it, so the fuzzer can read, size, map and delete only its own files. Seek
// workers are not started (the pipeline's decoding and answer are what is under test).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app_state.h"
#include "commands/native_arguments.h"
#include "commands/native_command.h"
#include "commands/path_deny_rule.h"
#include "fuzz/fuzz_input.h"
#include "media_engine/mmap_cache.h"
#include "media_engine/seek_pipeline.h"

namespace {

namespace fs = std::filesystem;

// The scratch folder, removed at exit; its files are written again before each input.
struct Sandbox {
  Sandbox() : root(fs::temp_directory_path() / ("tavelo-native-command-fuzz-" + std::to_string(getpid()))) {
    fs::create_directories(root);
    root = fs::canonical(root);
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void refill() const {
    std::error_code ignored;
    fs::create_directories(root / "folder", ignored);
    if (!fs::exists(root / "a.txt")) std::ofstream(root / "a.txt") << "text file\n";
    if (!fs::exists(root / "folder" / "b.bin")) std::ofstream(root / "folder" / "b.bin") << std::string(8192, 'b');
  }
  // Only paths strictly inside the folder, after ".." and links are resolved.
  bool inside(const std::string& path) const {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(fs::path(path), error);
    if (error || !resolved.is_absolute()) return false;
    const auto [end, _] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return end == root.end() && resolved != root;
  }
  fs::path root;
};

struct Host {
  Host() {
    media_engine::CacheSeams seams;
    seams.launch_thread = [](std::function<void()> job) {
      job();
      return true;
    };
    auto cache = std::make_shared<media_engine::MmapCacheManager>(seams);
    state.manage(cache);
    state.manage(std::make_shared<media_engine::SeekPipelineManager>(cache, [](std::function<void()>) { return true; }));
    state.manage(std::make_shared<commands::PathDenyRule>(
        [this](const std::string& path) { return !sandbox.inside(path); }));
  }
  Sandbox sandbox;
  AppState state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host host;
  host.sandbox.refill();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\n');
  const std::string_view name = text.substr(0, split);
  const std::string_view body = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  const auto args = nlohmann::json::parse(body, nullptr, false);
  if (args.is_discarded()) return 0;
  commands::handle_native_command(name, args, host.state);
  // The value decoders on the whole value as well.
  commands::decode_unsigned_64(args);
  commands::decode_optional_unsigned_64(args);
  commands::decode_path_text(args);
  return 0;
}
