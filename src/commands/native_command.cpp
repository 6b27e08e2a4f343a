#include "commands/native_command.h"

#include <array>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "commands/file_deletion.h"
#include "commands/file_range_read.h"
#include "commands/file_size.h"
#include "commands/gpu_hardware.h"
#include "commands/native_arguments.h"
#include "platform/native_path.h"
#include "commands/path_deny_rule.h"
#include "commands/performance_telemetry.h"
#include "commands/seek_request_decoding.h"
#include "commands/text_file_read.h"
#include "media_engine/mmap_cache.h"
#include "media_engine/seek_pipeline.h"
#include "platform/display_adapter_values.h"
#include "platform/file.h"

namespace commands {
namespace {

using media_engine::MmapCacheManager;
using media_engine::SeekPipelineManager;

enum class NativeCommand {
  delete_file_native,
  get_file_size_native,
  read_text_file_native,
  dispatch_instant_seek,
  prefetch_media_region,
  read_file_range_native,
  get_native_gpu_hardware,
  clear_media_engine_cache,
  get_system_performance_telemetry,
};

struct CommandName {
  std::string_view name;
  NativeCommand command;
};

// By name length, the names of that length in the order they are compared.
std::optional<NativeCommand> recognise_native_command(std::string_view name) {
  static constexpr std::array<CommandName, 3> length_21 = {{
      {"read_text_file_native", NativeCommand::read_text_file_native},
      {"dispatch_instant_seek", NativeCommand::dispatch_instant_seek},
      {"prefetch_media_region", NativeCommand::prefetch_media_region},
  }};
  const auto single = [name](CommandName candidate) -> std::optional<NativeCommand> {
    if (name == candidate.name) return candidate.command;
    return std::nullopt;
  };
  switch (name.size()) {
    case 18: return single({"delete_file_native", NativeCommand::delete_file_native});
    case 20: return single({"get_file_size_native", NativeCommand::get_file_size_native});
    case 21:
      for (const CommandName& candidate : length_21)
        if (name == candidate.name) return candidate.command;
      return std::nullopt;
    case 22: return single({"read_file_range_native", NativeCommand::read_file_range_native});
    case 23: return single({"get_native_gpu_hardware", NativeCommand::get_native_gpu_hardware});
    case 24: return single({"clear_media_engine_cache", NativeCommand::clear_media_engine_cache});
    case 32: return single({"get_system_performance_telemetry", NativeCommand::get_system_performance_telemetry});
    default: return std::nullopt;
  }
}

CommandError error(std::string message) { return CommandError{std::move(message)}; }

// The managed object behind a state parameter, or the error that names the parameter.
template <class T>
tl::expected<std::shared_ptr<T>, CommandError> managed(const AppState& state, std::string_view parameter,
                                                       std::string_view command, std::string_view type_name) {
  if (auto value = state.get<T>()) return value;
  return tl::unexpected(error(fmt::format("state `{}` for command `{}` is not available: no {} is managed",
                                          parameter, command, type_name)));
}

// True when the managed deny rule covers the path (as the command uses it).
bool path_denied(const AppState& state, const std::string& path) {
  const auto rule = state.get<PathDenyRule>();
  return rule && rule->denies(path);
}

// A deletion is refused as well when a denied item lies below the path: removing the denied
// folder or a folder above it would remove everything that its deny entry protects.
bool deletion_denied(const AppState& state, const std::string& target) {
  const auto rule = state.get<PathDenyRule>();
  return rule && rule->denies_within(target);
}

// Runs one recognised command: arguments in order, then the state parameter, then the body.
class CommandRun {
 public:
  CommandRun(std::string_view name, const nlohmann::json& args, const AppState& state)
      : name_(name), args_(args, name), state_(state) {}

  CommandAnswer run(NativeCommand command) {
    switch (command) {
      case NativeCommand::delete_file_native: return delete_file();
      case NativeCommand::get_file_size_native: return file_size();
      case NativeCommand::read_text_file_native: return text_file();
      case NativeCommand::dispatch_instant_seek: return instant_seek();
      case NativeCommand::prefetch_media_region: return invoke_prefetch_media_region();
      case NativeCommand::read_file_range_native: return file_range();
      case NativeCommand::get_native_gpu_hardware: return gpu_hardware_json(query_gpu_hardware(platform::query_display_adapter_values));
      case NativeCommand::clear_media_engine_cache: return clear_cache();
      case NativeCommand::get_system_performance_telemetry: return telemetry();
    }
    return error(fmt::format("command `{}` has no body", name_));
  }

 private:
  tl::expected<std::shared_ptr<MmapCacheManager>, CommandError> cache() const {
    return managed<MmapCacheManager>(state_, "mmapMgr", name_, "MmapCacheManager");
  }

  // The `path` argument after the native path rule: the one spelling that each command checks
  // and uses, so the check and the use cannot see different files.
  tl::expected<std::string, CommandError> normalised_path() const {
    const auto path = args_.path("path");
    if (!path) return tl::unexpected(error(path.error()));
    return platform::normalize_native_path(*path);
  }

  CommandAnswer delete_file() {
    const auto path = args_.path("path");
    if (!path) return error(path.error());
    const auto target = deletion_target(*path);
    if (!target) return error(target.error());
    if (deletion_denied(state_, *target)) return error(fmt::format("{}: {}", PATH_DENIED_REASON, *target));
    DeletionSteps steps = system_deletion_steps();
    // The cache must not serve a deleted file, and a mapping would keep its disk space.
    if (auto cache = state_.get<MmapCacheManager>()) {
      const std::string as_read = platform::normalize_native_path(*path);
      steps.before_removal = [cache, as_read](const std::string& removed) {
        // Under the spelling a range read of this path was keyed by, and the resolved one.
        cache->evict_path(as_read);
        cache->evict_path(removed);
      };
    }
    const auto deleted = delete_file_native(*target, steps);
    if (!deleted) return error(deleted.error());
    return nlohmann::ordered_json(*deleted);
  }

  CommandAnswer file_size() {
    const auto p = normalised_path();
    if (!p) return p.error();
    if (path_denied(state_, *p)) return error(fmt::format("Gagal membaca metadata {}: {}", *p, PATH_DENIED_REASON));
    const auto size = get_file_size_native(*p);
    if (!size) return error(size.error());
    return nlohmann::ordered_json(*size);
  }

  CommandAnswer text_file() {
    const auto p = normalised_path();
    if (!p) return p.error();
    if (path_denied(state_, *p)) return error(fmt::format("Gagal membaca file {}: {}", *p, PATH_DENIED_REASON));
    auto text = read_text_file_native(*p);
    if (!text) return error(text.error());
    return nlohmann::ordered_json(std::move(*text));
  }

  CommandAnswer instant_seek() {
    const auto payload = args_.value("payload").and_then([&](const nlohmann::json* value) {
      return decode_seek_request_payload(*value).map_error(
          [&](const std::string& complaint) { return args_.invalid("payload", complaint); });
    });
    if (!payload) return error(payload.error());
    const auto pipeline = managed<SeekPipelineManager>(state_, "seekPipeline", name_, "SeekPipelineManager");
    if (!pipeline) return pipeline.error();
    // A hint is fire-and-forget: a file the deny rule refuses is answered as any other, but no
    // worker maps or reads it.
    const media_engine::SeekResponsePayload answer = path_denied(state_, payload->file_path)
                                                         ? (*pipeline)->dispatch_seek_without_prefetch(*payload)
                                                         : (*pipeline)->dispatch_seek(*payload);
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["seek_epoch"] = answer.seek_epoch;
    json["lookahead_start"] = answer.lookahead_start;
    json["lookahead_length"] = answer.lookahead_length;
    json["lookbehind_start"] = answer.lookbehind_start;
    json["lookbehind_length"] = answer.lookbehind_length;
    return json;
  }

  // The argument step of prefetch_media_region: path, offset, length, epoch, then `mmapMgr`.
  CommandAnswer invoke_prefetch_media_region() {
    const auto p = normalised_path();
    if (!p) return p.error();
    const auto offset = args_.unsigned_64("offset");
    if (!offset) return error(offset.error());
    const auto length = args_.unsigned_64("length");
    if (!length) return error(length.error());
    const auto epoch = args_.optional_unsigned_64("epoch");
    if (!epoch) return error(epoch.error());
    const auto manager = cache();
    if (!manager) return manager.error();
    if (path_denied(state_, *p)) return error(fmt::format("Failed to open {}: {}", *p, PATH_DENIED_REASON));
    // prefetch_region_normalised without a second pass of the path rule.
    const auto prefetching = (*manager)->prefetch_region(*p, *offset, *length, *epoch);
    if (!prefetching) return error(prefetching.error());
    return nlohmann::ordered_json(*prefetching);
  }

  CommandAnswer file_range() {
    const auto p = normalised_path();
    if (!p) return p.error();
    const auto offset = args_.unsigned_64("offset");
    if (!offset) return error(offset.error());
    const auto length = args_.unsigned_64("length");
    if (!length) return error(length.error());
    const auto manager = cache();
    if (!manager) return manager.error();
    if (path_denied(state_, *p)) return error(fmt::format("Gagal membuka file {}: {}", *p, PATH_DENIED_REASON));
    auto bytes = read_file_range_native(**manager, *p, *offset, *length);
    if (!bytes) return error(bytes.error());
    RawBytes answer{std::move(*bytes), std::nullopt};
    // Opened after the same checks as the read; a file that cannot be opened now gets none.
    if (auto opened = platform::open_regular_file(*p)) {
      answer.reader = RangeReader{std::make_shared<platform::File>(std::move(opened->file)), RANGE_READ_MAX_BYTES};
    }
    return answer;
  }

  CommandAnswer clear_cache() {
    const auto manager = cache();
    if (!manager) return manager.error();
    (*manager)->clear_mapped_cache();
    return nlohmann::ordered_json(nullptr);
  }

  CommandAnswer telemetry() {
    const auto manager = cache();
    if (!manager) return manager.error();
    return get_system_performance_telemetry(**manager);
  }

  std::string_view name_;
  ArgumentReader args_;
  const AppState& state_;
};

}  // namespace

std::optional<CommandAnswer> handle_native_command(std::string_view name, const nlohmann::json& args,
                                                   const AppState& state) {
  const auto command = recognise_native_command(name);
  if (!command) return std::nullopt;
  return CommandRun(name, args, state).run(*command);
}

}  // namespace commands
