#pragma once
// The native command handler: recognises the nine native commands, decodes their arguments,
// runs them to their end and answers JSON, raw bytes or an error text.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/command_answer.h"

namespace commands {

// Nothing for a name that is not a native command (the bridge then tries the plug-ins or
// answers its own not-found error). Takes the engine objects from `state`: the managed
// media_engine::MmapCacheManager (`mmapMgr`) and media_engine::SeekPipelineManager
// (`seekPipeline`), and a PathDenyRule when one is managed.
std::optional<CommandAnswer> handle_native_command(std::string_view name, const nlohmann::json& args,
                                                   const AppState& state);

}  // namespace commands
