#pragma once
// The `payload` argument of the seek hint: a SeekRequestPayload as a JSON object or as an array
// of its four fields in order.
#include <string>

#include <nlohmann/json.hpp>

#include "commands/native_arguments.h"
#include "media_engine/seek_pipeline.h"

namespace commands {

// Appends the expected form named in payload complaints: "struct SeekRequestPayload".
void describe_seek_request_payload(std::string& sink);

// The request, or the decoder's complaint (the caller adds the key and the command).
// Object: `file_path`, `target_offset`, `file_size` required, `prefetch_window_bytes` absent or
// null for none, other keys ignored. Array: exactly those four in that order, the last may be null.
Decoded<media_engine::SeekRequestPayload> decode_seek_request_payload(const nlohmann::json& value);

}  // namespace commands
